import { describe, expect, it } from "vitest";
import { fake_clock, settle } from "./fake_clock";
import {
  type RecentItem,
  KEEP_MS,
  REUSE_RUNNING_MS,
  RecentFiles,
  WAIT_MS,
  file_rows,
  own_pins,
  preview_key,
  read_recent_items,
  recent_request,
  toggle_file_pin,
} from "./dock_rows";

const item = (name: string, winPin = false, dir = "team"): RecentItem => ({
  name,
  path: `\\\\srv\\${dir}\\${name}`,
  dir,
  isDir: false,
  winPin,
});
/** Each row as a short text: "# head", or "name [p]". */
const shape = (rows: ReturnType<typeof file_rows>) =>
  rows.map((r) => (r.k === "head" ? `# ${r.t}` : `${r.t} [${r.p}]`));

describe("the rows of an app without a window", () => {
  it("puts Windows' pins, then the dock's own, under Pinned and the rest under Recent", () => {
    const cases: Array<[string, RecentItem[], string[], string[]]> = [
      ["nothing", [], [], []],
      ["recent only", [item("a.txt"), item("b.md")], [], ["# Recent", "a.txt []", "b.md []"]],
      [
        "both kinds of pin",
        [item("a.txt"), item("w.md", true), item("b.md")],
        ["\\\\srv\\team\\mine.pdf"],
        ["# Pinned", "w.md [win]", "mine.pdf [own]", "# Recent", "a.txt []", "b.md []"],
      ],
      [
        // An own pin that is also recent shows once, pinned; one that Windows pins stays Windows'.
        "duplicates",
        [item("a.txt"), item("w.md", true), item("a.txt")],
        ["\\\\SRV\\team\\A.TXT", "\\\\srv\\team\\w.md"],
        ["# Pinned", "w.md [win]", "a.txt [own]"],
      ],
      [
        "five files in all, pinned first",
        [item("w1", true), item("w2", true), item("r1"), item("r2"), item("r3"), item("r4")],
        ["C:\\o1"],
        ["# Pinned", "w1 [win]", "w2 [win]", "o1 [own]", "# Recent", "r1 []", "r2 []"],
      ],
      [
        // Five pinned files leave no room: no Recent heading without files under it.
        "no empty heading",
        [item("r1")],
        ["C:\\o1", "C:\\o2", "C:\\o3", "C:\\o4", "C:\\o5", "C:\\o6"],
        ["# Pinned", "o1 [own]", "o2 [own]", "o3 [own]", "o4 [own]", "o5 [own]"],
      ],
    ];
    for (const [what, recent, own, rows] of cases) {
      const got = file_rows(recent, own);
      expect(shape(got), what).toEqual(rows);
      expect(got.length, what).toBeLessThanOrEqual(9);
    }
  });

  it("names an own pin it only knows by path from the path, and keeps a recent item's details", () => {
    const rows = file_rows(
      [{ ...item("Report.docx"), dir: "Shared docs", isDir: false }],
      ["C:/Users/user/Documents/plan.md", "\\\\srv\\team\\Report.docx", "D:\\"],
    );
    expect(rows.filter((r) => r.k === "file")).toEqual([
      { k: "file", t: "plan.md", a: "C:/Users/user/Documents/plan.md", d: "Documents", isDir: false, p: "own" },
      { k: "file", t: "Report.docx", a: "\\\\srv\\team\\Report.docx", d: "Shared docs", isDir: false, p: "own" },
      { k: "file", t: "D:", a: "D:\\", d: "", isDir: false, p: "own" },
    ]);
  });

  it("reads an answer with a type check, leaving out what is not an item", () => {
    const answer = [
      { name: "a.txt", path: "C:\\a.txt", dir: "C:", isDir: false, winPin: true },
      { name: "", path: "C:\\b" },
      { name: "c", path: 5 },
      "d",
      { name: "e", path: "C:\\e", dir: 3, winPin: "yes" },
      { name: "x".repeat(5000), path: "C:\\x" },
    ];
    expect(read_recent_items(answer)).toEqual([
      { name: "a.txt", path: "C:\\a.txt", dir: "C:", isDir: false, winPin: true },
      { name: "e", path: "C:\\e", dir: "", isDir: false, winPin: false },
    ]);
    for (const junk of [null, {}, "[]", 3]) expect(read_recent_items(junk)).toEqual([]);
    expect(read_recent_items(Array.from({ length: 500 }, (_, i) => item(`f${i}`))).length).toBe(64);
  });

  it("asks for the files of apps with a program or a shortcut to go by", () => {
    const cases: Array<[object, object | null]> = [
      [
        { path: "C:\\a\\Code.lnk", exe: "C:\\a\\Code.exe", aumid: "Vendor.Code" },
        { exe: "C:\\a\\Code.exe", lnk: "C:\\a\\Code.lnk", aumid: "Vendor.Code" },
      ],
      [
        { path: "C:\\a\\Tool.LNK", exe: "" },
        { exe: "", lnk: "C:\\a\\Tool.LNK", aumid: "" },
      ],
      [{ path: "ms-settings:", exe: "" }, null],
      [{ path: "C:\\a\\b.exe", exe: 7 }, null],
    ];
    for (const [app, req] of cases) expect(recent_request(app), JSON.stringify(app)).toEqual(req);
  });
});

describe("own file pins", () => {
  const code = { path: "C:\\Links\\Code.lnk", exe: "C:\\Apps\\Code.exe" };

  it("puts a file at the front of the app's list, takes a pinned one out, and keeps other apps' lists", () => {
    let pins: unknown = { "c:\\apps\\other.exe": ["C:\\x"] };
    pins = toggle_file_pin(pins, code, "C:\\a.md");
    pins = toggle_file_pin(pins, code, "C:\\b.md");
    expect(own_pins(pins, code)).toEqual(["C:\\b.md", "C:\\a.md"]);
    pins = toggle_file_pin(pins, code, "c:\\A.MD");
    expect(pins).toEqual({ "c:\\apps\\other.exe": ["C:\\x"], "c:\\links\\code.lnk": ["C:\\b.md"] });
    pins = toggle_file_pin(pins, code, "C:\\b.md");
    expect(pins).toEqual({ "c:\\apps\\other.exe": ["C:\\x"] });
  });

  it("keys an app by its path, else its program, and reads only lists of texts", () => {
    expect(toggle_file_pin(undefined, { path: "", exe: "C:\\Apps\\Tool.EXE" }, "C:\\f")).toEqual({
      "c:\\apps\\tool.exe": ["C:\\f"],
    });
    expect(toggle_file_pin("junk", { path: "", exe: "" }, "C:\\f")).toEqual({});
    expect(own_pins({ "c:\\links\\code.lnk": ["C:\\a", 3, null, "C:\\b"] }, code)).toEqual(["C:\\a", "C:\\b"]);
    for (const junk of [null, [], { "c:\\links\\code.lnk": "C:\\a" }]) expect(own_pins(junk, code)).toEqual([]);
  });
});

/** A clock the test moves by hand, and `recent_for_app` answered by hand. */
function rig() {
  const clock = fake_clock();
  const asked: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const files = new RecentFiles(
    () =>
      new Promise((resolve, reject) => {
        asked.push({ resolve, reject });
      }),
    clock,
  );
  const late: RecentItem[][] = [];
  const ask = (key = "C:\\Code.lnk|C:\\Code.exe") => {
    let got: RecentItem[] | null = null;
    void files.files(key, { exe: "", lnk: "", aumid: "" }, (items) => late.push(items)).then((items) => (got = items));
    return () => got;
  };
  return { clock, asked, late, ask };
}

describe("the answers of recent_for_app", () => {
  const answer = [{ name: "a.md", path: "C:\\a.md", dir: "", isDir: false, winPin: false }];

  it("keeps an answer for 30 seconds per app", async () => {
    const r = rig();
    const first = r.ask();
    r.asked[0]!.resolve(answer);
    await settle();
    expect(first()).toHaveLength(1);
    r.clock.advance(KEEP_MS - 1);
    const kept = r.ask();
    await settle();
    expect(kept()).toHaveLength(1);
    expect(r.asked).toHaveLength(1);
    r.ask("C:\\Other.lnk|");
    expect(r.asked).toHaveLength(2);
    r.clock.advance(1);
    r.ask();
    expect(r.asked).toHaveLength(3);
  });

  it("shares a running request for 10 seconds, then asks anew", async () => {
    const r = rig();
    const a = r.ask();
    r.clock.advance(REUSE_RUNNING_MS - 1);
    const b = r.ask();
    expect(r.asked).toHaveLength(1);
    r.clock.advance(1);
    r.ask();
    expect(r.asked).toHaveLength(2);
    r.asked[0]!.resolve(answer);
    await settle();
    // The first went on without files after 250 ms and hears of them late; the second still waited.
    expect(a()).toEqual([]);
    expect(b()).toEqual(read_recent_items(answer));
    expect(r.late).toHaveLength(1);
  });

  it("forgets a failed request and counts it as no files", async () => {
    const r = rig();
    const failed = r.ask();
    r.asked[0]!.reject("worker gone");
    await settle();
    expect(failed()).toEqual([]);
    r.ask();
    expect(r.asked).toHaveLength(2);
  });

  it("waits 250 ms, and brings a later answer only when it has files", async () => {
    const r = rig();
    const waited = r.ask("a|");
    r.clock.advance(WAIT_MS - 1);
    await settle();
    expect(waited()).toBeNull();
    r.clock.advance(1);
    await settle();
    expect(waited()).toEqual([]);
    r.asked[0]!.resolve(answer);
    await settle();
    expect(r.late).toEqual([read_recent_items(answer)]);

    const empty = r.ask("b|");
    r.clock.advance(WAIT_MS);
    r.asked[1]!.resolve([]);
    await settle();
    expect(empty()).toEqual([]);
    expect(r.late).toHaveLength(1);
  });
});

describe("keys toward the card", () => {
  const press = (key: string, mods = "") => ({ key, altKey: mods.includes("alt"), ctrlKey: mods.includes("ctrl") });

  it("enters from a button with a preview only with the key that points at the card", () => {
    const cases: Array<[string, string, boolean, string | null]> = [
      ["bottom", "ArrowUp", true, "enter"],
      ["left", "ArrowRight", true, "enter"],
      ["right", "ArrowLeft", true, "enter"],
      ["bottom", "ArrowRight", true, null],
      ["left", "ArrowUp", true, null],
      ["right", "ArrowRight", true, null],
      ["bottom", "ArrowUp", false, null],
    ];
    for (const [edge, key, has, sent] of cases)
      expect(preview_key(edge, press(key), false, has)?.send ?? null, `${edge} ${key}`).toBe(sent);
    expect(preview_key("bottom", press("ArrowUp", "alt"), false, true)).toBeNull();
  });

  it("maps the keys while the card has the highlight; Escape also hides it", () => {
    const cases: Array<[string, string, string | null, boolean]> = [
      ["ArrowUp", "", "prev", false],
      ["ArrowLeft", "", "prev", false],
      ["ArrowDown", "", "next", false],
      ["ArrowRight", "", "next", false],
      ["Home", "", "first", false],
      ["End", "", "last", false],
      ["Enter", "", "act", false],
      [" ", "", "act", false],
      ["Escape", "", "end", true],
      ["Tab", "", "end", false],
      ["a", "", "end", false],
      ["ArrowDown", "ctrl", "end", false],
      ["Enter", "alt", "end", false],
      ["Shift", "", null, false],
      ["Control", "ctrl", null, false],
      ["Alt", "alt", null, false],
      ["Meta", "", null, false],
    ];
    for (const edge of ["bottom", "left", "right"])
      for (const [key, mods, sent, hide] of cases) {
        const to = preview_key(edge, press(key, mods), true, false);
        expect(to?.send ?? null, `${edge} ${mods} ${key}`).toBe(sent);
        expect(to?.hide ?? false, `${edge} ${key}`).toBe(hide);
      }
  });
});
