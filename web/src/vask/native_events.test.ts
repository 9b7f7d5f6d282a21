import { afterEach, describe, expect, it } from "vitest";
import { build_frame } from "./frame";
import { listen_to_native } from "./native_events";
import { fake_vask } from "./test_context";

function setup(main = true) {
  const v = fake_vask({ main });
  const root = document.createElement("div");
  document.body.append(root);
  const frame = build_frame(root);
  const media_card = document.createElement("section");
  media_card.tabIndex = -1;
  frame.cards.append(media_card);
  const done: string[] = [];
  const control = {
    open: false,
    hit_in: (shape: string) => void done.push(`hit-in ${shape}`),
    hit_out: () => void done.push("hit-out"),
    kb_focus: () => void done.push("kb-focus"),
    shot: (open: boolean) => void done.push(`shot ${open}`),
    island_open: () => void done.push("island-open"),
  };
  const native = listen_to_native(v.ctx, frame, {
    control,
    shape: () => "attached",
    rescale: () => void done.push("rescale"),
    mixer: { show: (on) => void done.push(`mixer ${on}`) },
    media_card,
    prefs: (p) => void done.push(`prefs ${JSON.stringify(p)}`),
    tick_clock: () => void done.push("tick"),
    probe_all: () => void done.push("probe"),
  });
  return { v, frame, media_card, done, control, native };
}

afterEach(() => document.body.replaceChildren());

describe("what native code tells the vask page", () => {
  it("opens the island with the mixer, and by keyboard focuses its card once the window has focus", async () => {
    const t = setup();
    t.frame.body.inert = false;
    t.v.emit("island-open", null);
    t.v.emit("island-open", "mixer");
    expect(t.done).toEqual(["island-open", "island-open", "mixer true"]);
    expect(t.v.names()).not.toContain("focus_top");
    t.v.emit("island-open", "mixer-kb:1");
    await t.v.settle();
    expect(t.v.names()).toEqual(["focus_top"]);
    expect(document.activeElement).toBe(t.media_card);
  });

  it("moves keyboard focus into the panel on the hot key", () => {
    const t = setup();
    const off = Object.assign(document.createElement("button"), { disabled: true });
    const on = document.createElement("button");
    t.frame.body.inert = false;
    t.frame.body.append(off, on);
    t.frame.open_button.focus();
    t.v.emit("kb-focus", null);
    expect(t.done).toEqual(["kb-focus"]);
    expect(document.activeElement).toBe(on);
  });

  it("follows the owner and the app in front only in the main vask", () => {
    const t = setup();
    t.v.emit("owner-idle", true);
    t.v.emit("owner-idle", false);
    t.control.open = true;
    t.v.emit("owner-idle", false);
    t.v.emit("fg-app", { exe: "editor.exe" });
    expect(t.done).toEqual(["tick", "tick", "probe"]);
    expect(t.native.app_in_front()).toEqual({ exe: "editor.exe" });
    const other = setup(false);
    other.v.emit("owner-idle", false);
    other.v.emit("fg-app", { exe: "editor.exe" });
    expect(other.done).toEqual([]);
    expect(other.native.app_in_front()).toBeNull();
  });
});
