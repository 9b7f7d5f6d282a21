// The dock's hover over its app buttons with the native commands answered by the test: what it
// asks for, in which order, when answers come late or stale, and the keys it hands to the card.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake_clock, settle } from "./fake_clock";
import type { HoverButton } from "./dock_hover";

const sent: Array<[string, unknown]> = [];
let answer_recent: (args: unknown) => Promise<unknown> = () => Promise.resolve([]);

vi.mock("../shared/core", () => ({
  call: vi.fn((name: string, args: unknown) => {
    sent.push([name, args]);
    return name === "recent_for_app" ? answer_recent(args) : Promise.resolve(null);
  }),
  emit_to: vi.fn((to: string, name: string, payload: unknown) => {
    sent.push([`${to}:${name}`, payload]);
    return Promise.resolve();
  }),
}));

const { attach_preview_hover } = await import("./dock_hover");

const CODE = { name: "Code", path: "C:\\Links\\Code.lnk", exe: "C:\\Apps\\Code.exe" };
const PAD = { name: "Pad", path: "C:\\Apps\\pad.exe", exe: "C:\\Apps\\pad.exe" };
const NOTES = { name: "Notes", path: "C:\\Apps\\notes.exe", exe: "C:\\Apps\\notes.exe" };
const FILES = [
  { name: "roadmap.md", path: "\\\\srv\\team\\roadmap.md", dir: "team", isDir: false, winPin: true },
  { name: "trip.md", path: "\\\\srv\\team\\trip.md", dir: "team", isDir: false, winPin: false },
];

function dock(edge = "bottom") {
  const row = document.createElement("div");
  document.body.replaceChildren(row);
  const buttons: HoverButton[] = [
    { app: CODE, wins: [] },
    { app: PAD, wins: [{ hwnd: 11 }, { hwnd: 12 }] },
    { app: NOTES, wins: [{ hwnd: 21 }] },
  ].map((entry) => {
    const el = document.createElement("button");
    row.append(el);
    return { el, entry };
  });
  const state = { pins: {} as unknown, said: [] as string[] };
  const clock = fake_clock();
  const hover = attach_preview_hover(
    row,
    {
      button_of: (el) => buttons.find((b) => b.el === el) ?? null,
      buttons: () => buttons,
      edge: () => edge,
      busy: () => false,
      file_pins: () => state.pins,
      announce: (t) => state.said.push(t),
    },
    clock,
  );
  const point = (i: number) => buttons[i]!.el.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
  const key = (i: number, k: string) => {
    const ev = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
    buttons[i]!.el.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  return { row, buttons, state, clock, hover, point, key };
}

/** What went out since the last look, without the recent_for_app requests. */
function out(): Array<[string, unknown]> {
  const got = sent.filter(([name]) => name !== "recent_for_app");
  sent.length = 0;
  return got;
}

/** The rows of a `preview_show`, each as "# head" or "name [p]". */
function rows_of(args: unknown): string[] {
  const rows = (args as { menu: { rows: Array<{ k: string; t: string; p?: string }> } }).menu.rows;
  return rows.map((r) => (r.k === "head" ? `# ${r.t}` : `${r.t} [${r.p}]`));
}

beforeEach(() => {
  sent.length = 0;
  answer_recent = () => Promise.resolve(FILES);
});

describe("pointing at app buttons", () => {
  it("shows the files of an app without a window, thumbnails for two windows, nothing for one", async () => {
    const d = dock();
    d.point(0);
    await settle();
    expect(sent[0]).toEqual(["recent_for_app", { exe: CODE.exe, lnk: CODE.path, aumid: "" }]);
    const [show] = out();
    expect(show![0]).toBe("preview_show");
    expect(show![1]).toMatchObject({ hwnds: [], edge: "bottom", menu: { app: CODE, exe: CODE.exe } });
    expect(rows_of(show![1])).toEqual(["# Pinned", "roadmap.md [win]", "# Recent", "trip.md []"]);

    d.point(1);
    await settle();
    const [two] = out();
    expect(two).toEqual([
      "preview_show",
      expect.objectContaining({ hwnds: [11, 12], menu: expect.objectContaining({ rows: [] }) }),
    ]);
    d.point(2);
    await settle();
    expect(out()).toEqual([["preview_hide", { now: false }]]);
    // The second look at the same app is answered from what was kept.
    d.point(0);
    await settle();
    expect(sent.filter(([n]) => n === "recent_for_app")).toHaveLength(0);
    expect(out().map(([n]) => n)).toEqual(["preview_show"]);
  });

  it("goes on without files after 250 ms and shows them when they come, unless the pointer moved on", async () => {
    const answers: Array<(v: unknown) => void> = [];
    answer_recent = () => new Promise((resolve) => answers.push(resolve));
    const d = dock();
    d.point(0);
    d.clock.advance(250);
    await settle();
    expect(out()).toEqual([["preview_hide", { now: false }]]);
    answers[0]!(FILES);
    await settle();
    const [late] = out();
    expect(rows_of(late![1])).toEqual(["# Pinned", "roadmap.md [win]", "# Recent", "trip.md []"]);

    // A stale answer: the pointer is on another button by the time it comes.
    d.row.dispatchEvent(new PointerEvent("pointerleave"));
    d.clock.advance(30_000);
    out();
    d.point(0);
    d.point(1);
    answers[1]!(FILES);
    await settle();
    expect(out().map(([n, a]) => [n, (a as { hwnds?: number[] }).hwnds])).toEqual([["preview_show", [11, 12]]]);
  });

  it("hides when the pointer leaves the dock from a button, and asks again when it comes back there", async () => {
    const d = dock();
    d.point(1);
    await settle();
    out();
    d.hover.left_dock();
    d.clock.advance(0);
    expect(out()).toEqual([["preview_hide", { now: false }]]);
    d.hover.came_back();
    await settle();
    expect(out().map(([n]) => n)).toEqual(["preview_show"]);
    // Leaving the buttons (onto the card) hid it already: leaving the dock then hides nothing more.
    d.row.dispatchEvent(new PointerEvent("pointerleave"));
    d.clock.advance(0);
    out();
    d.hover.left_dock();
    d.hover.came_back();
    d.clock.advance(0);
    await settle();
    expect(out()).toEqual([]);
  });

  it("asks only for the next button when the pointer leaves and points again at once", async () => {
    const d = dock();
    d.point(1);
    await settle();
    out();
    d.row.dispatchEvent(new PointerEvent("pointerleave"));
    d.point(0);
    await settle();
    d.clock.advance(0);
    expect(out().map(([n]) => n)).toEqual(["preview_show"]);
  });

  it("shows the card again with the own pins after a pin changes", async () => {
    const d = dock();
    d.point(0);
    await settle();
    out();
    d.row.dispatchEvent(new PointerEvent("pointerleave"));
    d.clock.advance(0);
    expect(out()).toEqual([["preview_hide", { now: false }]]);
    d.state.pins = { "c:\\links\\code.lnk": ["\\\\srv\\team\\trip.md", "C:\\Docs\\plan.md"] };
    d.hover.again(CODE);
    await settle();
    const [again] = out();
    expect(rows_of(again![1])).toEqual(["# Pinned", "roadmap.md [win]", "trip.md [own]", "plan.md [own]"]);
    d.hover.again({ path: "C:\\elsewhere.lnk" });
    await settle();
    expect(out()).toEqual([]);
  });
});

describe("keys toward the card", () => {
  it("hands the keys to the card of a button that has one, until the card says the mode ended", async () => {
    const d = dock();
    d.point(1);
    await settle();
    out();
    expect(d.key(1, "ArrowUp")).toBe(true);
    expect(d.key(1, "ArrowDown")).toBe(true);
    expect(d.key(1, "End")).toBe(true);
    d.hover.announced("Pad 2, window, 2 of 4");
    expect(out()).toEqual([
      ["preview:preview-key", "enter"],
      ["preview:preview-key", "next"],
      ["preview:preview-key", "last"],
    ]);
    expect(d.state.said).toEqual(["Pad 2, window, 2 of 4"]);

    // A key the card does not take ends the mode and does its own work in the dock.
    expect(d.key(1, "Tab")).toBe(false);
    expect(d.key(1, "ArrowDown")).toBe(false);
    expect(out()).toEqual([["preview:preview-key", "end"]]);

    // The card ends it: an empty announcement.
    d.key(1, "ArrowUp");
    d.hover.announced("");
    expect(d.key(1, "ArrowDown")).toBe(false);
    expect(out()).toEqual([["preview:preview-key", "enter"]]);

    // Escape ends it and hides the card at once; then the button has no preview to enter.
    d.key(1, "ArrowUp");
    expect(d.key(1, "Escape")).toBe(true);
    d.key(1, "ArrowUp");
    expect(out()).toEqual([
      ["preview:preview-key", "enter"],
      ["preview:preview-key", "end"],
      ["preview_hide", { now: true }],
    ]);
  });

  it("enters only from a button whose preview was asked for, with the key toward it", async () => {
    const d = dock("left");
    d.point(2);
    await settle();
    d.key(2, "ArrowRight");
    d.point(1);
    await settle();
    out();
    d.key(1, "ArrowUp");
    d.key(0, "ArrowRight");
    expect(out()).toEqual([]);
    d.key(1, "ArrowRight");
    window.dispatchEvent(new FocusEvent("focus"));
    expect(out()).toEqual([
      ["preview:preview-key", "enter"],
      ["preview:preview-key", "end"],
    ]);
  });
});
