// The Wi-Fi list under the grid: the early answer replaced by the scan's, the status lines, the
// rows' labels, joining open, known and secured networks, and the answers of a join.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_quick_grid } from "./quick_grid";
import { mount_quick_wifi, net_label } from "./quick_wifi";

const STATE = { wifi: true, wifi_text: "Home", bt: true, net: null, light: true, sound: null };
const HOME = { ssid: "Home", bars: 3, secure: true, known: true, connected: true };
const CAFE = { ssid: "Cafe", bars: 2, secure: false, known: false, connected: false };
const NEXT = { ssid: "Next door", bars: 1, secure: true, known: false, connected: false };

async function setup(lists: { early: unknown; scanned: unknown }) {
  const host = new FakeHost();
  host.answers.set("quick_state", STATE);
  host.answers.set("quick_bin", null);
  host.answers.set("touch_count", 0);
  host.answers.set("wifi_list", (a: Record<string, unknown>) => (a.scan ? lists.scanned : lists.early));
  const page = fresh_page();
  mount_quick_wifi(page, mount_quick_grid(page));
  await settle();
  document.querySelector<HTMLButtonElement>(".q-nets-toggle")!.click();
  await settle();
  const rows = () => [...document.querySelectorAll(".qnet")].map((r) => r.getAttribute("aria-label"));
  const lines = () => [...document.querySelectorAll(".qnets-line")].map((l) => l.textContent);
  const click = (ssid: string) =>
    [...document.querySelectorAll<HTMLButtonElement>(".qnet")]
      .find((r) => r.getAttribute("aria-label")!.startsWith(ssid))!
      .click();
  return { host, rows, lines, click };
}

describe("the Wi-Fi list", () => {
  it("shows the scan's answer with each row's label", async () => {
    const { host, rows } = await setup({
      early: { status: "ok", nets: [HOME] },
      scanned: { status: "ok", nets: [HOME, CAFE, NEXT] },
    });
    expect(host.args_of("wifi_list")).toEqual([{ scan: false }, { scan: true }]);
    expect(rows()).toEqual([
      "Home, Connected, Secured, signal 3 of 4",
      "Cafe, Open, signal 2 of 4",
      "Next door, Secured, signal 1 of 4",
    ]);
    expect(document.querySelectorAll(".qnet")[0]!.querySelectorAll(".qnet-bars i.on")).toHaveLength(3);
  });

  it.each([
    ["none", "No Wi-Fi adapter"],
    ["off", "Turn on Wi-Fi to see networks"],
    ["denied", "Windows lets apps see networks only with location access on. Location settings"],
    ["error", "Networks could not be read"],
  ])("says %s in one line", async (status, text) => {
    const { lines } = await setup({ early: { status, nets: [] }, scanned: { status, nets: [] } });
    expect(lines()).toEqual([text]);
  });

  it("says when a finished scan found nothing", async () => {
    const { lines } = await setup({ early: { status: "ok", nets: [] }, scanned: { status: "ok", nets: [] } });
    expect(lines()).toEqual(["No networks found"]);
  });

  it("joins an open network at once and reloads the tiles on ok", async () => {
    const { host, click } = await setup({
      early: { status: "ok", nets: [CAFE] },
      scanned: { status: "ok", nets: [CAFE] },
    });
    host.answers.set("wifi_connect", "ok");
    const reads = host.args_of("quick_state").length;
    click("Cafe");
    expect(document.querySelector(".qnet-note")!.textContent).toBe("Connecting…");
    await settle();
    expect(host.args_of("wifi_connect")).toEqual([{ ssid: "Cafe", password: null }]);
    expect(host.args_of("quick_state").length).toBe(reads + 1);
    expect(host.args_of("wifi_list")).toEqual([{ scan: false }, { scan: true }, { scan: false }, { scan: true }]);
  });

  it("asks a password for an unknown secured network and tells a wrong one", async () => {
    const { host, click } = await setup({
      early: { status: "ok", nets: [NEXT] },
      scanned: { status: "ok", nets: [NEXT] },
    });
    host.answers.set("wifi_connect", "password");
    click("Next door");
    const field = document.querySelector<HTMLInputElement>(".qnet-pass input")!;
    expect(field.getAttribute("aria-label")).toBe("Password for Next door");
    document.querySelector<HTMLFormElement>(".qnet-pass")!.requestSubmit();
    await settle();
    expect(host.args_of("wifi_connect")).toEqual([]);
    field.value = "guess";
    document.querySelector<HTMLFormElement>(".qnet-pass")!.requestSubmit();
    await settle();
    expect(host.args_of("wifi_connect")).toEqual([{ ssid: "Next door", password: "guess" }]);
    expect(document.querySelector(".qnet-note")!.textContent).toBe("Wrong password");
    expect(document.querySelector(".qnet-pass")).not.toBeNull();
  });

  it.each([
    ["gone", "Out of range"],
    ["failed", "Could not connect"],
  ])("tells a join answered %s", async (word, text) => {
    const { host, click } = await setup({
      early: { status: "ok", nets: [CAFE] },
      scanned: { status: "ok", nets: [CAFE] },
    });
    host.answers.set("wifi_connect", word);
    click("Cafe");
    await settle();
    expect(document.querySelector(".qnet-note")!.textContent).toBe(text);
  });

  it("does nothing for the connected network", async () => {
    const { host, click } = await setup({
      early: { status: "ok", nets: [HOME] },
      scanned: { status: "ok", nets: [HOME] },
    });
    click("Home");
    await settle();
    expect(host.args_of("wifi_connect")).toEqual([]);
    expect(net_label({ ...CAFE, bars: 0 })).toBe("Cafe, Open, signal 0 of 4");
  });
});
