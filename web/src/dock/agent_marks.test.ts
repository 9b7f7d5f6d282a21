// AI sessions on the app buttons: the windows asked for on each list, the marks, the menu's
// Sessions section and the preview card's rows.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ai_rows, mark_of, mount_agent_marks, read_term_tabs, session_menu } from "./agent_marks";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";

const NOW = 1_800_000_000;
const term = { name: "Windows Terminal", path: "C:\\wt.exe", exe: "C:\\wt.exe" };
const code = { name: "Code", path: "C:\\code.exe", exe: "C:\\code.exe" };
const win = (hwnd: number, exe: string) => ({ hwnd, pid: hwnd, title: `w${hwnd}`, exe, class: "C" });
const session = (id: string, state: string, doing: string, since = NOW - 60, title = `T ${id}`) => ({
  id,
  agent: "Claude",
  project: `p-${id}`,
  place: "",
  title,
  doing,
  state,
  since,
});

afterEach(() => vi.useRealTimers());

function setup(windows: unknown) {
  const host = new FakeHost();
  host.answers.set("agents_state", []);
  host.answers.set("agent_windows", windows);
  const page = fresh_page({}, { main: [term, code] });
  page.windows = [win(11, term.exe), win(12, term.exe), win(21, code.exe)] as never;
  const buttons = mount_app_buttons(page);
  const marks = mount_agent_marks(page, buttons.row, () => NOW);
  page.render();
  const mark = (name: string) => {
    const el = buttons.row
      .list()
      .find((b) => b.entry.app.name === name)!
      .el.querySelector(".aimark");
    return el ? `${el.className} ${el.textContent}` : null;
  };
  return { host, page, buttons, marks, mark };
}

describe("AI session marks", () => {
  it("asks for the windows on each list and marks the buttons holding them", async () => {
    const { host, mark, marks, buttons } = setup({ a: 11, b: 12, c: 21 });
    await settle();
    expect(host.args_of("agent_windows")).toEqual([]); // an empty list asks nothing

    host.fire("agents", [
      session("a", "waiting", "Needs you"),
      session("b", "waiting", "Needs you"),
      session("c", "waiting", "Done", NOW - 3),
    ]);
    await settle();
    expect(host.args_of("agent_windows").length).toBe(1);
    expect(mark("Windows Terminal")).toBe("aimark m-need a-claude 2");
    expect(mark("Code")).toBe("aimark m-done a-claude 1");
    const wt = buttons.row.list().find((b) => b.entry.app.name === "Windows Terminal")!.entry;
    expect(marks.sessions_of(wt).map((s) => s.id)).toEqual(["a", "b"]);

    host.fire("agents", [session("c", "waiting", "Done", NOW - 30)]);
    await settle();
    expect(mark("Windows Terminal")).toBeNull();
    expect(mark("Code")).toBeNull(); // waiting for 30 s: no longer "done"
  });

  it("asks again after 30 s while a session has no window", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let answer: unknown = { a: 21 };
    const { host, mark } = setup(() => answer);
    host.fire("agents", [session("a", "waiting", "Needs you")]);
    host.fire("agents", [session("a", "waiting", "Needs you"), session("x", "working", "")]);
    await settle();
    expect(mark("Code")).toBe("aimark m-need a-claude 1");
    expect(mark("Windows Terminal")).toBeNull();

    const asked = () => host.args_of("agent_windows").length;
    const before = asked();
    answer = { a: 21, x: 12 };
    vi.advanceTimersByTime(30_000);
    await settle();
    expect(asked()).toBeGreaterThan(before); // "x" had no window
    const after = asked();
    vi.advanceTimersByTime(60_000);
    await settle();
    expect(asked()).toBe(after); // now every session has one
  });

  it("counts, menu items and card rows", () => {
    const many = Array.from({ length: 12 }, (_, i) => ({
      id: `s${i}`,
      agent: "Codex",
      title: `Tom & Jerry ${i}`,
      doing: "x".repeat(80),
      need: true,
      waiting: true,
      since: 0,
      folder: "repo",
    }));
    expect(mark_of(many, NOW)).toEqual({ kind: "need", agent: "Codex", count: "9+" });
    const host = new FakeHost();
    host.answers.set("agent_focus", true);
    host.answers.set("open_terminal", null);
    const items = session_menu(many, () => () => {});
    expect(items.length).toBe(1 + 9 + 1);
    expect(items[0]).toEqual({ label: "Sessions", disabled: true });
    expect(items[1]!.label).toBe(`Tom && Jerry 0: ${"x".repeat(45)}`);
    expect(ai_rows(many).map((r) => r.a)).toEqual(["s0", "s1", "s2"]);
    expect(ai_rows(many)[0]).toMatchObject({ k: "ai", ag: "codex", d: "repo" });
  });

  it("menu items focus a session or show a tab of the program's terminal", async () => {
    const host = new FakeHost();
    host.answers.set("agent_focus", true);
    host.answers.set("open_terminal", null);
    const tabs = read_term_tabs([
      { id: 3, name: "repo", shell: "pwsh", agent: "claude", dot: "need", doing: "Needs you", since: 5 },
      { id: 4, name: "notes", shell: "pwsh", agent: null, dot: "", doing: "", since: 0 },
    ]);
    expect(tabs.map((t) => [t.id, t.need])).toEqual([["tab:3", true]]);
    const items = session_menu([...tabs, { ...tabs[0]!, id: "s9", need: false }], () => () => {});
    items[1]!.run!();
    items[2]!.run!();
    await settle();
    // What the items did, in order: the files before this one in the worker may still be at work
    // on their own pages (a start that asks for the window list), whose calls reach this host too.
    const acted = host.calls.map(([c]) => c).filter((c) => ["__emit", "open_terminal", "agent_focus"].includes(c));
    expect(acted).toEqual(["__emit", "open_terminal", "agent_focus"]);
    expect(host.args_of("agent_focus")).toEqual([{ id: "s9" }]);
  });
});

describe("AI session marks at scale", () => {
  it("count on every drawn button the sessions of its own windows among ten thousand", async () => {
    const host = new FakeHost();
    const windows = Array.from({ length: 1000 }, (_, i) => win(100 + i, `C:\\Apps\\app${i}.exe`));
    const sessions = Array.from({ length: 10_000 }, (_, i) => session(`s${i}`, "waiting", "Needs you"));
    // Session i is in window 100 + i % 1000, except that app0's window holds none.
    const where = Object.fromEntries(sessions.flatMap((s, i) => (i % 1000 ? [[s.id, 100 + (i % 1000)]] : [])));
    host.answers.set("agents_state", sessions);
    host.answers.set("agent_windows", where);
    const page = fresh_page({}, { main: [] });
    page.windows = windows as never;
    const buttons = mount_app_buttons(page);
    const marks = mount_agent_marks(page, buttons.row, () => NOW);
    page.render();
    await settle();
    const drawn = buttons.row.list();
    const counts = drawn.map((b) => b.el.querySelector(".aimark")?.textContent ?? "");
    expect(counts.slice(0, 3)).toEqual(["", "9+", "9+"]);
    const on = (name: string) => marks.sessions_of(drawn.find((b) => b.entry.app.name === name)!.entry);
    expect(on("App0")).toEqual([]);
    expect(on("App2").map((s) => s.id)).toEqual(Array.from({ length: 10 }, (_, k) => `s${2 + 1000 * k}`));
    expect(marks.sessions_of(drawn.at(-1)!.entry)).toHaveLength(10 * (1000 - drawn.length + 1));
  });
});
