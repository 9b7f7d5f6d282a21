import { describe, expect, it } from "vitest";
import {
  type PreviewMenu,
  type PreviewRow,
  card_label,
  dock_request,
  ease,
  file_badge,
  kb_next,
  kb_announcement,
  magnified_layout,
  pin_look,
  read_payload,
  row_click,
  row_label,
  tail_place,
  target_widths,
  viewport_mismatch,
} from "./model";

const item = (hwnd: number, x: number) => ({
  hwnd,
  title: `Window ${hwnd}`,
  slot: { x, y: 32, w: 120, h: 109 },
  thumb: { x: x + 4, y: 66, w: 112, h: 63 },
});
const payload = (over: Record<string, unknown> = {}) => ({
  id: 7,
  card: { x: 28, y: 28, w: 252, h: 117 },
  items: [item(11, 32), item(12, 156)],
  menu: null,
  origin: { x: 126, y: 160 },
  win: { w: 308, h: 173 },
  ...over,
});
const row = (over: Partial<PreviewRow>): PreviewRow => ({
  k: "file",
  t: "report.pdf",
  a: "C:\\Docs\\report.pdf",
  d: "Docs",
  isDir: false,
  ag: "",
  p: null,
  y: 4,
  h: 28,
  ...over,
});
const menu: PreviewMenu = {
  app: { name: "Editor" },
  exe: "C:\\Apps\\editor.exe",
  rect: { x: 0, y: 117, w: 232, h: 60 },
  full: 60,
  rows: [],
};

describe("reading a payload", () => {
  it("reads what the native side sends and refuses what it does not", () => {
    const ok = read_payload(
      payload({ menu: { app: null, exe: null, rect: { x: 0, y: 117, w: 252, h: 0 }, full: 0, rows: [] } }),
    );
    expect(ok?.items.map((i) => i.hwnd)).toEqual([11, 12]);
    expect(ok?.menu?.exe).toBe("");
    const refused: unknown[] = [
      null,
      "x",
      payload({ id: "7" }),
      payload({ card: { x: 28, y: 28, w: 252 } }),
      payload({ items: [{ hwnd: 1, title: "t", slot: [1, 2, 3, 4], thumb: {} }] }),
      payload({ menu: 5 }),
    ];
    for (const p of refused) expect(read_payload(p)).toBeNull();
    // A non-finite origin (written as null) leaves the tail out but keeps the card.
    expect(read_payload(payload({ origin: { x: null, y: 3 } }))?.origin).toBeNull();
  });

  it("drops rows that do not read and keeps at most nine", () => {
    const rows = [...Array(12)].map((_, i) => ({ k: "file", t: `f${i}`, y: 4 + 28 * i, h: 28 }));
    rows[1] = { k: "file", t: "bad", y: "x", h: 28 } as never;
    const p = read_payload(payload({ menu: { ...menu, rows } }));
    expect(p?.menu?.rows.map((r) => r.t)).toEqual(["f0", "f2", "f3", "f4", "f5", "f6", "f7", "f8"]);
  });
});

describe("rows", () => {
  it("gives each file its badge by folder or extension", () => {
    const cases: Array<[string, boolean, string]> = [
      ["Q3.XLSX", false, "sheet"],
      ["notes.md", false, "doc"],
      ["photo.jpeg", false, "image"],
      ["paper.pdf", false, "pdf"],
      ["paper.pdf", true, "folder"],
      ["archive.tar.gz", false, "file"],
      ["noext", false, "file"],
      ["weird.abcdefghi", false, "file"],
    ];
    for (const [name, dir, badge] of cases) expect(file_badge(name, dir), name).toBe(badge);
  });

  it("names rows and pin buttons for assistive technology", () => {
    expect(row_label(row({}))).toBe("report.pdf, Docs");
    expect(row_label(row({ d: "" }))).toBe("report.pdf");
    expect(row_label(row({ k: "ai", t: "Fix tests", ag: "codex", d: "repo" }))).toBe("Fix tests, Codex, repo");
    expect(row_label(row({ k: "ai", t: "Shell", ag: "", d: "" }))).toBe("Shell");
    expect(pin_look(row({ p: "win" }))).toEqual({
      tip: "Pinned in Windows",
      label: "Pinned in Windows: report.pdf",
      disabled: true,
      on: true,
    });
    expect(pin_look(row({ p: "own" }))).toMatchObject({
      tip: "Unpin",
      label: "Unpin report.pdf",
      on: true,
      disabled: false,
    });
    expect(pin_look(row({ p: "" }))).toMatchObject({ tip: "Pin", label: "Pin report.pdf", on: false });
    expect(pin_look(row({ p: null }))).toBeNull();
    expect(pin_look(row({ k: "act", p: "" }))).toBeNull();
  });

  it("runs each row's command and then hides the preview at once", () => {
    const cases: Array<[PreviewRow, string[], string[]]> = [
      [row({}), ["open_with", "preview_hide"], []],
      [row({ k: "ai", a: "tab:3" }), ["open_terminal", "preview_hide"], ["terminal:term-focus:3"]],
      [row({ k: "ai", a: "session-9" }), ["agent_focus", "preview_hide"], []],
      [row({ k: "act", a: "x" }), ["preview_hide"], []],
    ];
    for (const [r, calls, events] of cases) {
      const e = row_click(r, menu);
      expect(e.calls.map((c) => c.cmd)).toEqual(calls);
      expect(e.events.map((v) => `${v.to}:${v.name}:${String(v.payload)}`)).toEqual(events);
      expect(e.calls.at(-1)?.args).toEqual({ now: true });
    }
    expect(row_click(row({}), menu).calls[0]!.args).toEqual({
      exe: "C:\\Apps\\editor.exe",
      path: "C:\\Docs\\report.pdf",
    });
    expect(row_click(row({ k: "ai", a: "session-9" }), menu).calls[0]!.args).toEqual({ id: "session-9" });
  });

  it("names the card for its app", () => {
    const p = read_payload(payload())!;
    expect(card_label(p)).toBe("Window previews");
    expect(card_label({ ...p, menu })).toBe("Editor windows");
    expect(card_label({ ...p, items: [], menu })).toBe("Editor recent files");
  });
});

describe("magnification", () => {
  it("widens the entered slot by a quarter and narrows the others so the total stays", () => {
    const rest = [120, 120, 80];
    for (const entered of [0, 1, 2]) {
      const w = target_widths(rest, entered);
      expect(w[entered]).toBeCloseTo(rest[entered]! * 1.25);
      expect(w.reduce((a, b) => a + b, 0)).toBeCloseTo(320);
    }
    expect(target_widths(rest, null)).toEqual(rest);
    expect(target_widths([120], 0)).toEqual([120]);
  });

  it("lays the slots out from the first with the gap and scales the thumbnails about their rest centre", () => {
    const items = [item(1, 32), item(2, 156)];
    const laid = magnified_layout(items, target_widths([120, 120], 1));
    expect(laid.slots.map((s) => [s.x, s.w])).toEqual([
      [32, 90],
      [126, 150],
    ]);
    // The narrowed slot's thumbnail stays at rest size at most 1.25 larger; centred in its slot.
    expect(laid.thumbs[0]).toMatchObject({ w: 84, h: 47.25 });
    expect(laid.thumbs[0]!.x).toBeCloseTo(32 + (90 - 84) / 2);
    expect(laid.thumbs[1]!.w).toBeCloseTo(140);
    expect(laid.thumbs[1]!.y + laid.thumbs[1]!.h / 2).toBeCloseTo(66 + 63 / 2);
  });

  it("eases out", () => {
    expect([0, 0.5, 1, 2].map(ease)).toEqual([0, 0.875, 1, 1]);
  });
});

describe("keyboard", () => {
  it("moves the highlight over the card's elements, clamped, and clears it on end", () => {
    const cases: Array<[number, number, Parameters<typeof kb_next>[2], number]> = [
      [-1, 5, "enter", 0],
      [3, 5, "enter", 3],
      [-1, 5, "first", 0],
      [2, 5, "last", 4],
      [4, 5, "next", 4],
      [0, 5, "prev", 0],
      [2, 5, "prev", 1],
      [2, 5, "end", -1],
      [-1, 5, "act", -1],
      [2, 5, "act", 2],
      [-1, 0, "enter", -1],
    ];
    for (const [current, count, key, next] of cases)
      expect(kb_next(current, count, key), `${current} ${key}`).toBe(next);
    expect(kb_announcement("Window 11, window", 0, 4)).toBe("Window 11, window, 1 of 4");
  });
});

describe("tail and viewport", () => {
  it("puts the tail on the side nearest the button", () => {
    expect(tail_place({ w: 252, h: 117 }, { x: 126, y: 160 })).toEqual({ side: "bottom", at: 126 });
    expect(tail_place({ w: 252, h: 117 }, { x: -40, y: 58 })).toEqual({ side: "left", at: 58 });
    expect(tail_place({ w: 252, h: 117 }, { x: 300, y: 2 })).toEqual({ side: "right", at: 16 });
    expect(tail_place({ w: 252, h: 117 }, { x: 500, y: 160 })).toEqual({ side: "right", at: 101 });
  });

  it("reports a viewport more than a pixel off the window's size", () => {
    expect(viewport_mismatch(308, 173, 1, { w: 308, h: 173 })).toBeNull();
    expect(viewport_mismatch(309, 172, 1, { w: 308, h: 173 })).toBeNull();
    expect(viewport_mismatch(556, 476, 1.5, { w: 308, h: 173 })).toBe(
      "preview: viewport 556x476 css px at 1.5, window 308x173",
    );
  });
});

describe("the dock's request", () => {
  it("shows thumbnails only for two or more windows, and hides with neither thumbnails nor rows", () => {
    const app = { name: "Editor", path: "C:\\Apps\\editor.exe" };
    const rows = [{ k: "head", t: "Recent" }];
    const at = { x: 10, y: 20 };
    expect(dock_request(app, "editor.exe", [5], at, "bottom")).toBeNull();
    expect(dock_request(app, "editor.exe", [], at, "bottom")).toBeNull();
    expect(dock_request(app, "editor.exe", [5, 6], at, "left")).toEqual({
      hwnds: [5, 6],
      anchorX: 10,
      anchorY: 20,
      edge: "left",
      menu: { app, exe: "editor.exe", rows: [] },
    });
    expect(dock_request(app, "editor.exe", [5], at, "right", rows)).toEqual({
      hwnds: [],
      anchorX: 10,
      anchorY: 20,
      edge: "right",
      menu: { app, exe: "editor.exe", rows },
    });
  });
});
