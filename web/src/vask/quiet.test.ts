import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { mount_quiet, quiet_now, quiet_title } from "./quiet";
import { fake_vask } from "./test_context";

function setup(
  config: Record<string, unknown>,
  dnd_reply: Record<string, unknown> = { state: "set", note: "", windows: "priority" },
) {
  const v = fake_vask({ config });
  v.answer("dnd_state", "off");
  v.answer("dnd_quiet", (a: Record<string, unknown>) =>
    a.on ? dnd_reply : { state: "released", note: "", windows: "off" },
  );
  const chips = document.createElement("div");
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  const seen: boolean[] = [];
  const quiet = mount_quiet(v.ctx, chips, items, (q) => seen.push(q));
  const dnd = () => v.calls.filter((c) => c[0] === "dnd_quiet").map((c) => c[1].on);
  return { v, quiet, dnd, seen };
}

describe("the Quiet toggle", () => {
  it("switches focus, stores it, and holds Windows' Do Not Disturb with dndAlso on", async () => {
    const { v, quiet, dnd, seen } = setup({ dndAlso: true });
    await v.settle();
    expect(quiet.toggle.getAttribute("aria-pressed")).toBe("false");
    quiet.toggle.click();
    await v.settle();
    expect(v.config.focus).toBe(true);
    expect(quiet.toggle.getAttribute("aria-pressed")).toBe("true");
    expect(dnd()).toEqual([true]);
    expect(quiet.word()).toBe("priority");
    expect(quiet.toggle.title).toBe("Quiet is on. Windows Do Not Disturb is on too. Click to turn it off.");
    quiet.toggle.click();
    await v.settle();
    expect([v.config.focus, quiet.toggle.getAttribute("aria-pressed")]).toEqual([false, "false"]);
    expect(dnd()).toEqual([true, false]);
    expect(seen.at(-1)).toBe(false);
  });

  it("leaves Windows alone when turning on without dndAlso", async () => {
    const { v, quiet, dnd } = setup({});
    await v.settle();
    quiet.toggle.click();
    await v.settle();
    expect(quiet.toggle.getAttribute("aria-pressed")).toBe("true");
    expect(dnd()).toEqual([]);
    expect(quiet.toggle.title).toBe("Quiet is on. Windows still shows notifications. Click to turn it off.");
  });

  it("keeps Windows' note when it did not follow", async () => {
    const { v, quiet } = setup({ dndAlso: true }, { state: "refused", note: "Turn it on in Windows.", windows: "off" });
    await v.settle();
    quiet.toggle.click();
    await v.settle();
    expect(quiet.toggle.title).toBe("Quiet is on. Turn it on in Windows. Click to turn it off.");
  });

  it.each([
    [{ quietFrom: "22:00", quietTo: "07:00" }, 23, true],
    [{ quietFrom: "22:00", quietTo: "07:00" }, 6, true],
    [{ quietFrom: "22:00", quietTo: "07:00" }, 12, false],
    [{ quietFrom: "09:00", quietTo: "09:00" }, 9, false],
    [{ quietFrom: "09:00", quietTo: "17:00" }, 9, true],
    [{ quietFrom: "9h" }, 9, false],
  ])("quiet hours %o at %s:00: %s", (cfg, hour, on) => {
    expect(quiet_now(cfg, new Date(2026, 11, 14, hour, 0))).toBe(on);
  });

  it("names Windows' mode while quiet is off", () => {
    expect(quiet_title(false, false, "alarms", "")).toBe("Quiet is off. Windows Do Not Disturb is on.");
    expect(quiet_title(false, true, "off", "")).toBe("Quiet is off. Larkspan only; Windows is not changed");
  });
});
