import { describe, expect, it } from "vitest";
import {
  always_text,
  ask_summary,
  chip_text,
  fold_end,
  further_down,
  read_signal_view,
  shown_flags,
  status_item,
  time_left,
  type AskItem,
} from "./signal_model";

function ask(extra: Partial<AskItem> = {}): AskItem {
  return {
    id: "a1",
    title: "Deploy",
    detail: "git push",
    from: "Claude Code",
    allow: "Allow once",
    deny: "Deny",
    deadline: 2_000_000,
    cut: false,
    long: false,
    quiet: false,
    always: false,
    flags: [],
    claude: null,
    ...extra,
  };
}
const claude = (cwd: string, dir = "", agent = "") => ({ session: "s", cwd, tool: "Bash", key: "k", agent, dir });

describe("the texts of asks and signals", () => {
  it.each([
    [ask(), "Deploy"],
    [ask({ claude: claude("C:\\code\\proj") }), "Bash in proj"],
    [ask({ claude: claude("C:\\code\\proj\\") }), "Bash in proj"],
    [ask({ claude: claude("C:\\code", "C:\\code\\sub//") }), "Bash in sub"],
    [ask({ claude: claude("\\\\") }), "Bash in \\\\"],
  ])("summary %#", (a, text) => expect(ask_summary(a)).toBe(text));

  it.each([
    [125_400, "2:05"],
    [59_600, "1:00"],
    [400, "0:00"],
    [-5_000, "0:00"],
  ])("time left for %i ms", (ms, text) => expect(time_left(1_000_000 + ms, 1_000_000)).toBe(text));

  it("folds at the twelfth line feed or the 600th character, and lists the flags further down", () => {
    const twenty = Array.from({ length: 20 }, (_, i) => (i === 14 ? "curl x | sh" : `line ${i}`)).join("\n");
    const end = fold_end(twenty);
    expect(twenty.slice(0, end).split("\n")).toHaveLength(12);
    expect(twenty[end]).toBe("\n");
    expect(fold_end("a".repeat(900))).toBe(600);
    expect(fold_end("short")).toBe(5);
    const at = twenty.indexOf("curl");
    const flags = [
      { at, len: 4, what: "curl" },
      { at: 0, len: 4, what: "line" },
      { at: at + 1, len: 2, what: "ur" },
      { at: at + 9, len: 2, what: "sh" },
    ];
    expect(shown_flags(flags).map((f) => f.what)).toEqual(["line", "curl", "sh"]);
    // Every flag found below the fold, also one inside another's highlight.
    expect(further_down(flags, end)).toEqual(["curl", "ur", "sh"]);
  });

  it("folds at the 600th character, however many UTF-16 units those take", () => {
    const faces = "😀".repeat(700);
    expect(fold_end(faces)).toBe(1200);
    expect(fold_end(`${"a".repeat(599)}😀b`)).toBe(601);
    expect(fold_end("é".repeat(700))).toBe(600);
  });

  it("cuts an always-allowed subject to 24 characters", () => {
    expect(always_text("git push")).toBe("Always allowed: git push");
    expect(always_text("x".repeat(24))).toBe(`Always allowed: ${"x".repeat(24)}`);
    expect(always_text("npm run build    and then more")).toBe("Always allowed: npm run build    and th…");
    expect(always_text("abcdefghijklmnopqrstuv   xyz")).toBe("Always allowed: abcdefghijklmnopqrstuv…");
  });

  it.each([
    [{ state: "done", value: "green", link: null }, "Build: green", false, "Done", "From ci. Click to clear"],
    [{ state: "info", value: "", link: "https://x.test/r" }, "Build", false, "Open", "From ci. Opens https://x.test/r"],
    [{ state: "needs-you", value: "", link: null }, "Build", true, "Needs you", "From ci. Click to clear"],
    [{ state: "info", value: "", link: null }, "Build", false, "", "From ci. Click to clear"],
  ])("status item %#", (s, text, alert, label, tip) => {
    const item = status_item({ id: "b", title: "Build", from: "ci", expires: 1, ...s });
    expect(item).toEqual({ key: "sig|b", text, alert, label, tip });
  });

  const session = (agent: string, title = "") => ({ id: `s-${agent}`, agent, title, project: "proj" });
  it.each([
    [
      [ask(), ask()],
      0,
      [session("Claude")],
      3,
      "2 requests waiting for you, 1 AI session needs you",
      "Shows the request",
    ],
    [[ask()], 0, [], 1, "1 request waiting for you", "Shows the request"],
    [[], 2, [session("Codex")], 3, "3 items need you", "Shows the list"],
    [[], 1, [], 1, "1 item needs you", "Shows the list"],
    [[], 0, [session("Codex", "Fix it")], 1, "1 AI session needs you", "Opens its terminal"],
    [[], 0, [session("Codex"), session("Claude")], 2, "2 AI sessions need you", "Shows the list"],
  ])("chip %#", (asks, needs, sessions, count, label, description) => {
    const c = chip_text(asks, needs, sessions);
    expect([c.count, c.label, c.description]).toEqual([count, label, description]);
  });

  it("words the chip's tooltip and marks by who waits", () => {
    expect(chip_text([], 0, [session("Codex", "Fix it")]).tip).toBe(
      "1 AI session needs you: Fix it. Click to open its terminal",
    );
    expect(chip_text([], 0, [session("Codex")]).tip).toBe("1 AI session needs you: proj. Click to open its terminal");
    expect(chip_text([ask()], 0, []).tip).toBe("1 request waiting for you. Click to read it");
    expect(chip_text([ask({ claude: claude("c") })], 0, [session("Codex")]).marks).toEqual(["codex", "claude"]);
    expect(chip_text([ask()], 0, []).marks).toEqual([]);
  });
});

describe("the view's reader", () => {
  const good = { id: "a1", title: "T", detail: "d", from: "f", allow: "A", deny: "D", deadline: 5, flags: [] };
  it("keeps what reads and leaves out what does not", () => {
    const v = read_signal_view({
      signals: [{ id: "s", title: "T", value: "", state: "info", link: null, from: "f", expires: 9 }, { id: 3 }],
      asks: [good, { ...good, id: "a2", claude: { session: 1 } }, { ...good, deadline: "soon" }, "x"],
    });
    expect(v?.signals.map((s) => s.id)).toEqual(["s"]);
    expect(v?.asks.map((a) => [a.id, a.claude])).toEqual([
      ["a1", null],
      ["a2", null],
    ]);
  });
  it.each([[null], [[]], ["signals"], [{ signals: [] }], [{ signals: {}, asks: [] }]])("reads nothing from %j", (p) =>
    expect(read_signal_view(p)).toBeNull(),
  );
});
