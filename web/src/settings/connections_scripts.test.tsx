// The "Scripts and approvals" section drawn from `signal_state` answers: which rows show, the
// texts a user reads, and the commands the buttons send (with the state read again after each).
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

const calls: Array<[string, Record<string, unknown>]> = [];
let approve_answer: () => Promise<unknown> = () => Promise.resolve(null);
vi.mock("../shared/core", () => ({
  invoke: vi.fn((name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    return name === "log" ? Promise.resolve(null) : approve_answer();
  }),
}));
const { ScriptsGroup, rule_text } = await import("./connections_scripts");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  calls.length = 0;
  document.body.replaceChildren();
});

async function draw(state: Record<string, unknown>) {
  const host = document.createElement("div");
  document.body.append(host);
  const reread = vi.fn(() => Promise.resolve());
  const fail = vi.fn();
  const change = vi.fn(() => Promise.resolve({ ok: true as const, value: null }));
  const clear_notice = vi.fn();
  root = createRoot(host);
  act(() =>
    root!.render(
      <ScriptsGroup state={state} reread={reread} fail={fail} change={change} clear_notice={clear_notice} />,
    ),
  );
  for (let i = 0; i < 3; i++) await act(async () => {});
  const button = (label: string) =>
    [...host.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label) ?? null;
  return { host, reread, fail, change, clear_notice, button };
}

const rule = { agent: "", cwd: "C:\\code\\proj\\", tool: "Bash", subject: "git push\n  --force" };

describe("Scripts and approvals", () => {
  it("shows only the switch on a PC without either agent and without rules", async () => {
    const t = await draw({ on: false, claude: false, codex: false, approve: false, codex_approve: false, rules: [] });
    expect(t.host.textContent).toContain("Scripts and AI tools on this PC can post to the vask. Local only.");
    expect(t.host.textContent).not.toMatch(/Claude|Codex|Always allowed/);
  });

  it("words each agent's row by its state and sends the opposite", async () => {
    const t = await draw({ on: true, claude: true, codex: true, approve: false, codex_approve: true, rules: [] });
    expect(t.host.textContent).toContain("Claude Code approvalsNot installedTurns on Allow scripts.");
    expect(t.host.textContent).toContain(
      "Codex approvalsInstalledTurns on Allow scripts.Trust it once in Codex: /hooks.",
    );
    expect(t.host.textContent).toContain("Always allowedNone");
    await act(async () => t.button("Install Claude approvals")!.click());
    await act(async () => t.button("Remove Codex approvals")!.click());
    expect(calls).toEqual([
      ["approve_set", { on: true }],
      ["codex_approve_set", { on: false }],
    ]);
    expect(t.reread).toHaveBeenCalledTimes(2);
    expect(t.clear_notice).toHaveBeenCalledWith("save_failed");
  });

  it("logs a failed install and shows its text, and reads the state again", async () => {
    approve_answer = () => Promise.reject("settings.json is not plain JSON (it has comments)");
    const t = await draw({ on: false, claude: true, codex: false, approve: false, codex_approve: false, rules: [] });
    await act(async () => t.button("Install Claude approvals")!.click());
    approve_answer = () => Promise.resolve(null);
    expect(calls[1]).toEqual([
      "log",
      { msg: "settings: approve_set failed: settings.json is not plain JSON (it has comments)" },
    ]);
    expect(t.fail).toHaveBeenCalledWith("settings.json is not plain JSON (it has comments)");
    expect(t.reread).toHaveBeenCalledTimes(1);
  });

  it("lists the rules and removes one exactly as the state gave it", async () => {
    const raw = { ...rule, extra: 1 };
    const t = await draw({ on: true, claude: false, codex: false, approve: false, codex_approve: false, rules: [raw] });
    expect(t.host.querySelector("li")?.textContent).toBe("Claude · Bash in projgit push ⏎ --forceRemove");
    expect(t.host.querySelector("li")?.title).toBe("C:\\code\\proj\\");
    const remove = t.button("Remove Always rule: Bash git push\n  --force in C:\\code\\proj\\")!;
    expect(remove.title).toBe("Remove rule");
    await act(async () => remove.click());
    expect(t.change).toHaveBeenCalledWith("always_remove", { rule: raw });
    expect(t.reread).toHaveBeenCalled();
  });

  it.each([
    [{ ...rule, agent: "codex", cwd: "/home/a/x" }, "Codex · Bash in x", "git push ⏎ --force"],
    [{ ...rule, cwd: "C:\\", subject: "a \r\n\tb\rc" }, "Claude · Bash in C:", "a ⏎ b ⏎ c"],
  ])("words rule %#", (r, head, subject) => expect(rule_text(r)).toEqual({ head, subject }));
});
