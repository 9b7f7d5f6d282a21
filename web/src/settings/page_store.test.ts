import { describe, expect, it } from "vitest";
import { PageStore, type Call } from "./page_store";

interface Fake {
  calls: [string, unknown][];
  call: Call;
  logs: string[];
}

// Answers from a table; a function answers per call; an Error rejects with its message.
function fake(answers: Record<string, unknown>): Fake {
  const calls: [string, unknown][] = [];
  const call: Call = (name, args) => {
    calls.push([name, args]);
    let a = answers[name];
    if (typeof a === "function") a = a(args);
    if (a instanceof Error) return Promise.reject(a.message);
    if (a instanceof Promise) return a;
    return Promise.resolve(a === undefined ? null : a);
  };
  return { calls, call, logs: [] };
}

const NOTICE = {
  code: "save_failed",
  cause: "windows",
  line: "Your change could not be saved.",
  fix: { kind: "folder" },
};

describe("reads at start", () => {
  it("names every failed read in the error line, in the page's order", async () => {
    const f = fake({
      load_config: new Error("denied"),
      gcal_state: new Error("not built yet: gcal_state"),
      weather_city: new Error("not built yet: weather_city"),
      connect_list: new Error("down"),
      autostart: true,
      hotkey_state: [],
      __version: "0.1.0",
    });
    const store = new PageStore(f.call, (l) => f.logs.push(l));
    await store.load(true);
    expect(store.get().error).toBe("Could not read: settings, weather city, Google Calendar");
    expect(store.get().reads.autostart).toBe(true);
    expect("connect_list" in store.get().reads).toBe(false);
    expect(f.calls.map(([n]) => n)).toContain("hotkey_state");
    expect(store.get().reads.version).toBe("0.1.0");
    expect(f.calls).toContainEqual(["hang_log", { open: false }]);
  });

  it("re-reads without the once-only reads and clears the line when all succeed", async () => {
    const f = fake({ load_config: { a: 1 } });
    const store = new PageStore(f.call, () => {});
    await store.load(false);
    expect(store.get()).toMatchObject({ error: "", loaded: true, config: { a: 1 } });
    expect(f.calls.map(([n]) => n)).not.toContain("hotkey_state");
    expect(f.calls.map(([n]) => n)).not.toContain("__version");
  });
});

describe("the queued save", () => {
  it("runs changes one after another, each after the previous finished", async () => {
    let release!: () => void;
    const first = new Promise<null>((r) => (release = () => r(null)));
    const order: string[] = [];
    const f = fake({
      set_prefs: (a: { prefs: Record<string, unknown> }) => {
        order.push(`start ${Object.keys(a.prefs)[0]}`);
        return "a" in a.prefs ? first.then(() => (order.push("end a"), null)) : (order.push("end b"), null);
      },
    });
    const store = new PageStore(f.call, () => {});
    const a = store.save({ a: 1 });
    const b = store.save({ b: 2 });
    await Promise.resolve();
    expect(order).toEqual(["start a"]);
    release();
    expect(await Promise.all([a, b])).toEqual([true, true]);
    expect(order).toEqual(["start a", "end a", "start b", "end b"]);
    expect(store.get().config).toEqual({ a: 1, b: 2 });
  });

  it("a failure logs, raises save_failed at the top, and the next success removes it from page and status list", async () => {
    let fail = true;
    const f = fake({
      set_prefs: () => (fail ? new Error("disk full") : null),
      status_flag: NOTICE,
    });
    const logs: string[] = [];
    const store = new PageStore(f.call, (l) => logs.push(l));
    expect(await store.save({ quiet: true })).toBe(false);
    expect(logs).toEqual(["settings: set_prefs failed: disk full"]);
    expect(f.calls).toContainEqual(["status_flag", { code: "save_failed", detail: "Your change" }]);
    expect(store.get().notice?.line).toBe(NOTICE.line);
    expect(store.get().config).toEqual({});
    fail = false;
    expect(await store.save({ quiet: true })).toBe(true);
    expect(store.get().notice).toBeNull();
    expect(f.calls).toContainEqual(["status_clear", { code: "save_failed" }]);
  });

  it("a failed change command is handled like a failed save and does not stop the queue", async () => {
    const f = fake({ set_taskbar_hidden: new Error("refused"), status_flag: NOTICE });
    const logs: string[] = [];
    const store = new PageStore(f.call, (l) => logs.push(l));
    const [hidden, saved] = await Promise.all([
      store.change("set_taskbar_hidden", { hide: true }),
      store.save({ x: 1 }),
    ]);
    expect(hidden).toEqual({ ok: false, error: "refused" });
    expect(saved).toBe(true);
    expect(logs).toEqual(["settings: set_taskbar_hidden failed: refused"]);
  });
});
