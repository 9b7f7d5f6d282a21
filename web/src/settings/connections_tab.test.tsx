// The Connections and About tabs drawn with their commands answered by a table: what they send
// for what the user types and presses, and the texts they show for failed answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { Config, TabProps } from "./tab_api";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);
const answers = new Map<string, Answer>();
const calls: Array<[string, Record<string, unknown>]> = [];

vi.mock("../shared/core", () => ({
  invoke: vi.fn((name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    if (!answers.has(name)) return Promise.reject(`not built yet: ${name}`);
    const a = answers.get(name);
    try {
      return Promise.resolve(typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a);
    } catch (e) {
      return Promise.reject(e);
    }
  }),
  listen: vi.fn(() => Promise.resolve(() => {})),
}));

const { ConnectionsTab } = await import("./connections");
const { AboutTab } = await import("./about");
const { PrivacyTab } = await import("./privacy");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

function props(config: Config = {}, reads: Record<string, unknown> = {}): TabProps {
  return {
    config,
    reads,
    save: vi.fn(() => Promise.resolve(true)),
    reread: vi.fn(),
    go_to: vi.fn(),
    section: null,
    focused: true,
    change: vi.fn(() => Promise.resolve({ ok: true as const, value: null })),
    call: vi.fn(() => Promise.resolve(null)),
    set_read: vi.fn(),
  };
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

async function mount(node: React.ReactNode): Promise<HTMLElement> {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(node));
  await settle();
  return host;
}

function field(placeholder: string): HTMLInputElement {
  const input = host!.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`);
  if (!input) throw new Error(`no field "${placeholder}"`);
  return input;
}

async function type(input: HTMLInputElement, text: string, end: "Enter" | "blur"): Promise<void> {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => {
    if (end === "Enter") input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    else input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
  await settle();
}

function button(label: string): HTMLButtonElement {
  const b = [...host!.querySelectorAll<HTMLButtonElement>("button")].find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error(`no button "${label}"`);
  return b;
}

async function press(label: string): Promise<void> {
  act(() => button(label).click());
  await settle();
}

const sent = (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a);

beforeEach(() => {
  answers.clear();
  calls.length = 0;
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

describe("Connections tab", () => {
  const anthropic = {
    id: "anthropic",
    name: "Anthropic",
    kind: "api-key",
    on: true,
    key: "sk-…abcd",
    status: { state: "connected", text: "" },
    budget: 40,
  };

  it.each([
    ["$25", "Enter", [{ id: "anthropic", usd: 25 }], false],
    ["", "blur", [{ id: "anthropic", usd: null }], false],
    ["0", "Enter", [], true],
    ["1000000000", "blur", [], true],
    ["ten", "Enter", [], true],
    ["40", "Enter", [], false], // unchanged
  ] as const)("budget %j (%s)", async (text, end, budgets, refused) => {
    answers.set("connect_list", { services: [anthropic], keys_unreadable: false });
    answers.set("spend_budget", null);
    await mount(<ConnectionsTab {...props()} />);
    await type(field("USD"), text, end);
    expect(sent("spend_budget")).toEqual(budgets);
    expect(host!.textContent?.includes("Type an amount in dollars.")).toBe(refused);
  });

  it("adds a calendar link; the same link again saves the list without a second entry", async () => {
    answers.set("cal_links", ["https://cal.test/feed.ics"]);
    answers.set("cal_state", { link_errors: ["Calendar link not found (404)."] });
    answers.set("set_cal_links", null);
    const cal_state = { link_errors: ["Calendar link not found (404)."] };
    await mount(<ConnectionsTab {...props({}, { cal_links: ["https://cal.test/feed.ics"], cal_state })} />);
    expect(host!.textContent).toMatch(/cal\.test · [0-9a-z]{4}Calendar link not found \(404\)\./);
    expect(host!.textContent).not.toContain("feed.ics");
    await type(field("https:// or webcal:// link"), "webcal://CAL.test/feed.ics", "Enter");
    expect(sent("set_cal_links")).toEqual([{ links: ["https://cal.test/feed.ics"] }]);
    await type(field("https:// or webcal:// link"), " https://other.example/b.ics ", "Enter");
    expect(sent("set_cal_links")[1]).toEqual({ links: ["https://cal.test/feed.ics", "https://other.example/b.ics"] });
  });

  it.each([
    ["the found place", "Lisbon, Portugal", "Found Lisbon, Portugal"],
    ["a cleared city", "", null],
  ])("the weather city: %s", async (_, label, shown) => {
    answers.set("weather_city", "Porto");
    answers.set("set_weather_city", label);
    await mount(<ConnectionsTab {...props({}, { weather_city: "Porto" })} />);
    await type(field("City, Country"), "Porto ", "blur");
    expect(sent("set_weather_city")).toEqual([]);
    await type(field("City, Country"), "lisbon", "Enter");
    expect(sent("set_weather_city")).toEqual([{ city: "lisbon" }]);
    if (shown) expect(host!.textContent).toContain(shown);
    else expect(host!.textContent).not.toContain("Found lisbon");
  });

  it("shows a failed link save's text", async () => {
    answers.set("set_cal_links", () => {
      throw "That link did not answer.";
    });
    await mount(<ConnectionsTab {...props()} />);
    await type(field("https:// or webcal:// link"), "https://x.example/c.ics", "Enter");
    expect(host!.textContent).toContain("That link did not answer.");
  });

  it("offers no sixth world clock", async () => {
    const clocks = ["Asia/Tokyo", "Europe/London", "America/New_York", "Australia/Sydney", "Europe/Paris"].map(
      (zone) => ({
        zone,
        label: zone.split("/")[1],
      }),
    );
    await mount(<ConnectionsTab {...props({ worldClocks: clocks })} />);
    expect(host!.querySelector('input[placeholder="Type a city, such as San Francisco"]')).toBeNull();
    expect(host!.textContent).toContain("Five at most. Remove one to add another.");
  });

  it("adds the first matching place on Enter, or says there is none", async () => {
    const p = props({ worldClocks: [] });
    await mount(<ConnectionsTab {...p} />);
    await type(field("Type a city, such as San Francisco"), "atlantis", "blur");
    expect(host!.textContent).toContain("No match. Try a big city nearby.");
    await type(field("Type a city, such as San Francisco"), "san fr", "Enter");
    expect(p.save).toHaveBeenCalledWith({ worldClocks: [{ zone: "America/Los_Angeles", label: "San Francisco" }] });
  });

  it("saves a changed pomodoro pair and refuses minutes outside 1 to 180", async () => {
    const p = props({ pomo: { work: 25, brk: 5 } });
    await mount(<ConnectionsTab {...p} />);
    const [focus, brk] = [...host!.querySelectorAll<HTMLInputElement>('input[inputmode="numeric"]')];
    await type(focus!, "181", "blur");
    expect(host!.textContent).toContain("Use 1 to 180 minutes.");
    expect(p.save).not.toHaveBeenCalled();
    await type(brk!, "10", "blur");
    expect(p.save).toHaveBeenCalledWith({ pomo: { work: 25, brk: 10 } });
  });

  it("says the connections could not be loaded, and tries again", async () => {
    await mount(<ConnectionsTab {...props()} />);
    expect(host!.textContent).toContain("Could not load connections.");
    answers.set("connect_list", { services: [anthropic] });
    await press("Try again");
    expect(host!.textContent).not.toContain("Could not load connections.");
    expect(host!.textContent).toContain("Anthropic");
  });

  it("masks e-mail addresses until shown", async () => {
    answers.set("connect_list", {
      services: [
        { id: "claude", name: "Claude", kind: "local-signin", on: true, found: "jane.doe@example.com", status: {} },
      ],
    });
    await mount(<ConnectionsTab {...props()} />);
    expect(host!.textContent).toContain("On this PC: j*******@example.com");
    expect(host!.textContent).not.toContain("jane.doe@");
    await press("Show");
    expect(host!.textContent).toContain("jane.doe@example.com");
  });
});

describe("Settings texts", () => {
  it.each([
    ["with a folder chosen", "D:\\Voice", true],
    ["on the default", "", false],
  ])("voice notes %s", async (_, recFolder, offered) => {
    answers.set("rec_folder", recFolder || "C:\\Users\\u\\Documents\\Larkspan\\Recordings");
    await mount(<ConnectionsTab {...props({ recFolder })} />);
    expect([...host!.querySelectorAll("button")].some((b) => b.textContent === "Use the default")).toBe(offered);
  });

  it.each([
    ["no key saved", "", "ok", ["Paste your API key", "Paste your API secret"]],
    ["a key saved", "abc…wxyz", "ok", ["Saved. Paste to replace", "Saved. Paste to replace"]],
    ["a key saved without its secret", "abc…wxyz", "nosecret", ["Paste your API key", "Paste your API secret"]],
  ])("Trading 212 with %s", async (_, key, status, placeholders) => {
    const trading = { id: "trading212", name: "Trading 212", kind: "api-key", on: true, key, status: { state: "" } };
    answers.set("connect_list", { services: [trading], keys_unreadable: false });
    answers.set("trading_state", { status, total: 0, currency: "", updated: 0, retry_s: 0, demo: false });
    await mount(<ConnectionsTab {...props()} />);
    expect([...host!.querySelectorAll<HTMLInputElement>("input[type=password]")].map((i) => i.placeholder)).toEqual(
      placeholders,
    );
  });

  it("describes the screenshots switch and names the updates button", async () => {
    await mount(<PrivacyTab {...props()} />);
    expect(host!.textContent).toContain(
      "Screenshots on the shelfCopies new files from your Screenshots folder. Larkspan never captures the screen.",
    );
    act(() => root?.unmount());
    const update_state = { enabled: true, status: "current", lastCheck: 0 };
    await mount(<AboutTab {...props({}, { update_state })} />);
    expect(button("Check now").getAttribute("aria-label")).toBe("Check for updates");
  });
});

describe("About tab", () => {
  it("sends each status entry's fix", async () => {
    answers.set("status_list", [
      { code: "weather", line: "Weather could not be read.", fix: { kind: "retry" } },
      { code: "update_check", line: "Could not check for updates.", fix: { kind: "retry" } },
    ]);
    answers.set("status_retry", null);
    answers.set("update_check", null);
    await mount(<AboutTab {...props()} />);
    expect(host!.textContent).toContain("These need attention.");
    const tries = [...host!.querySelectorAll<HTMLButtonElement>("li button")];
    act(() => tries.forEach((b) => b.click()));
    await settle();
    expect(sent("status_retry")).toEqual([{ code: "weather" }]);
    expect(sent("update_check")).toHaveLength(1);
  });

  it("lists a prepared report's files with their sizes and offers the mail", async () => {
    answers.set("report_build", {
      files: [
        ["log.txt", 1023],
        ["state.json", 1536],
      ],
      zip: "C:\\r.zip",
      mail: true,
    });
    await mount(<AboutTab {...props()} />);
    await press("Prepare");
    expect(host!.textContent).toContain("1023 B");
    expect(host!.textContent).toContain("2 KB");
    expect(host!.textContent).toContain("Nothing leaves your PC until you send it.");
    await press("Email report");
    expect(sent("report_open")).toEqual([{ zip: "C:\\r.zip", mail: true }]);
    expect(button("Prepare again")).toBeTruthy();
  });

  it("shows a failed report in the error line", async () => {
    await mount(<AboutTab {...props()} />);
    await press("Prepare");
    expect(host!.textContent).toContain("Could not make the report: not built yet: report_build");
  });
});
