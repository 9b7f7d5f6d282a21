import { describe, expect, it } from "vitest";
import { TEXTS, Workshop } from "./model";

const CONFIG = { size: "m", dockTemplate: "apps", top: true, style: "invisible", hotkeys: { x: 1 } };

function workshop(config: unknown = CONFIG, fail: Record<string, string> = {}) {
  const calls: Array<[string, unknown]> = [];
  const posted: unknown[] = [];
  const emitted: string[] = [];
  const frames: Array<Record<string, unknown>> = [];
  const w = new Workshop({
    invoke: (name, args) => {
      calls.push([name, args]);
      if (name in fail) return Promise.reject(fail[name]);
      return Promise.resolve(name === "load_config" ? structuredClone(config) : null);
    },
    post: (m) => posted.push(m),
    emit: (n) => emitted.push(n),
    frames: (d) => frames.push(d),
    changed: () => {},
  });
  return { w, calls, posted, emitted, frames };
}

async function opened(config: unknown = CONFIG, fail: Record<string, string> = {}) {
  const t = workshop(config, fail);
  await t.w.load();
  t.calls.length = 0;
  t.posted.length = 0;
  return t;
}

describe("the designer", () => {
  it.each([
    [null, "none"],
    [[1], "none"],
  ])("reads %j as no configuration", async (answer, status) => {
    const { w } = workshop(answer);
    await w.load();
    expect(w.status).toBe(status);
  });

  it("reports a configuration it could not read", async () => {
    const { w } = workshop(CONFIG, { load_config: "gone" });
    await w.load();
    expect(w.status).toBe("error");
  });

  it("leaves on Done without a change, calling no command", async () => {
    const { w, calls, posted, emitted } = await opened();
    await w.done();
    expect(calls).toEqual([]);
    expect(posted).toEqual([{ wsDirty: false }, "workshop-back"]);
    expect(emitted).toEqual(["workshop-confirmed"]);
  });

  it("saves only the dock size and the template when the size changed", async () => {
    const { w, calls, posted } = await opened();
    w.change({ ...w.working, size: "l" });
    expect(posted).toEqual([{ wsDirty: true }]);
    await w.done();
    expect(calls).toEqual([["set_prefs", { prefs: { size: "l", dockTemplate: "apps" } }]]);
    expect(w.toast).toBe(TEXTS.saved);
    expect(w.dirty()).toBe(false);
  });

  it("switches the vask off before saving when it was turned off", async () => {
    const { w, calls } = await opened();
    w.change({ ...w.working, top: false });
    await w.done();
    expect(calls.map((c) => c[0])).toEqual(["set_top_bar", "set_prefs"]);
    expect(calls[0]![1]).toEqual({ on: false });
  });

  it("stays with the error when saving fails, and can try again", async () => {
    const { w, posted } = await opened(CONFIG, { set_prefs: "disk full" });
    w.change({ ...w.working, size: "s" });
    await w.done();
    expect(w.toast).toBe("Could not save: disk full");
    expect(posted).not.toContain("workshop-back");
    expect(w.saving).toBe(false);
    expect(w.dirty()).toBe(true);
  });

  it("undoes fifty of fifty-one changes, back to the opening design", async () => {
    const { w } = await opened();
    for (let i = 0; i < 51; i++) w.change({ ...w.working, spacing: `s${i}` });
    expect(w.undo.size).toBe(50);
    for (let i = 0; i < 51; i++) w.undo_last();
    expect(w.working).toEqual(w.opening);
    expect(w.toast).toBe(TEXTS.undone);
  });

  it("records no undo for the private field alone", async () => {
    const { w } = await opened();
    w.change({ ...w.working, onceKept: [] });
    expect(w.undo.size).toBe(0);
    expect(w.dirty()).toBe(false);
  });

  it("shows the hover and accent previews to the frames instead of the working design", async () => {
    const { w, frames } = await opened();
    w.set_hover({ ...w.working, iconTone: "mono" }, "Monotone");
    expect(frames.at(-1)).toMatchObject({ iconTone: "mono", hotkeys: { x: 1 } });
    w.set_hover(null);
    w.set_accent("#112233");
    expect(frames.at(-1)).toMatchObject({ accent: "#112233", accentWall: false });
    expect(frames.at(-1)).not.toHaveProperty("iconTone");
  });

  it.each([
    ["back", "workshop-back"],
    ["quit", "workshop-quit"],
  ] as const)("asks before leaving (%s) with changes, and leaves only on Discard", async (kind, message) => {
    const { w, posted } = await opened();
    w.change({ ...w.working, size: "s" });
    w.leave(kind);
    expect(w.dialog).toBe(kind);
    w.keep_editing();
    expect(posted.at(-1)).toEqual({ wsKeep: true });
    w.leave(kind);
    expect(posted).not.toContain(message);
    w.discard();
    expect(posted.at(-1)).toBe(message);
    expect(w.working).toEqual(w.baseline);
  });

  it("applies a friend's look code and refuses what is not one", async () => {
    const { w } = await opened();
    const friend = await opened({ ...CONFIG, size: "s", style: "paper", icons: "plate" });
    expect(w.apply_code("velmoth1:abc")).toBe(false);
    expect(w.toast).toBe(TEXTS.refused);
    expect(w.apply_code(friend.w.look_code())).toBe(true);
    expect(w.toast).toBe(TEXTS.applied);
    expect(w.look_code()).toBe(friend.w.look_code());
  });
});
