// The settings' alarms row drawn with its commands answered by the test: the alarms as the
// file holds them, a switch saved with the file's "seen" kept, and a failed save.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

let file = "";
let save_fails = false;
const calls: Array<[string, Record<string, unknown>]> = [];
vi.mock("../shared/core", () => ({
  invoke: vi.fn((name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    if (name === "alarms_load") return Promise.resolve(file);
    if (name === "alarms_save") return save_fails ? Promise.reject("read-only") : Promise.resolve(null);
    return Promise.resolve(null);
  }),
  listen: vi.fn(() => Promise.resolve(() => {})),
}));

const { TimersGroup } = await import("./connections_timers");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

async function draw(): Promise<HTMLElement> {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  act(() => root!.render(<TimersGroup config={{ clock24: true }} save={() => Promise.resolve(true)} />));
  for (let i = 0; i < 5; i++) await act(async () => {});
  return host;
}

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  calls.length = 0;
  save_fails = false;
});

const alarm = { id: "a", h: 7, m: 5, label: "Gym", on: true, rep: "days", days: [1, 3], done: 1, snz: 0 };

describe("the alarms row", () => {
  it("lists each alarm with its switch and remove button named by the alarm, and keeps seen when saving", async () => {
    file = JSON.stringify({ alarms: [alarm], seen: true });
    const h = await draw();
    const list = h.querySelector('ul[aria-label="Alarms"]')!;
    expect(list.textContent).toContain("07:05");
    expect(list.textContent).toContain("Gym · Mon, Wed");
    const sw = list.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect(list.querySelector('button[aria-label="Remove Alarm 07:05, Gym, on"]')).not.toBeNull();
    await act(async () => sw.click());
    const saved = calls.find(([n]) => n === "alarms_save")![1].text as string;
    expect(JSON.parse(saved)).toMatchObject({ alarms: [{ id: "a", on: false }], seen: true });
  });

  it("a failed save says so and logs it; an empty file says no alarms yet", async () => {
    file = JSON.stringify({ alarms: [alarm] });
    save_fails = true;
    const h = await draw();
    await act(async () => h.querySelector<HTMLButtonElement>('[role="switch"]')!.click());
    for (let i = 0; i < 5; i++) await act(async () => {});
    expect(h.textContent).toContain("Could not save your alarms.");
    expect(calls).toContainEqual(["log", { msg: "alarms: read-only" }]);
    act(() => root?.unmount());
    host?.remove();
    file = "{broken";
    const e = await draw();
    expect(e.textContent).toContain("No alarms yet.");
  });
});
