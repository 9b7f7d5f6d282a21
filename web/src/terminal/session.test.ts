import { describe, expect, it } from "vitest";
import { TermSession } from "./session";

function fake(open: Promise<unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = (cmd: string, args: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return cmd === "term_open" ? open : Promise.resolve(null);
  };
  return { calls, invoke };
}

const req = { cols: 80, rows: 24, cwd: null, shell: null, agent: null };
const events = { data() {}, exit() {} };

describe("keys typed while the session starts", () => {
  it("are sent in order once the id arrives", async () => {
    let answer!: (v: unknown) => void;
    const f = fake(new Promise((r) => (answer = r)));
    const s = new TermSession(f.invoke);
    const opened = s.open(req, events);
    s.write("e");
    s.write("cho hi\r");
    expect(f.calls.filter(([c]) => c === "term_write")).toEqual([]);
    answer({ id: 7, cwd: "C:\\Users\\me" });
    expect(await opened).toBe("C:\\Users\\me");
    s.write("!");
    expect(f.calls.filter(([c]) => c === "term_write").map(([, a]) => [a.id, a.data])).toEqual([
      [7, "e"],
      [7, "cho hi\r"],
      [7, "!"],
    ]);
  });

  it("are dropped when the start fails", async () => {
    let fail!: (e: unknown) => void;
    const f = fake(new Promise((_, r) => (fail = r)));
    const s = new TermSession(f.invoke);
    const opened = s.open(req, events);
    s.write("ls\r");
    fail("unknown shell");
    await expect(opened).rejects.toBe("unknown shell");
    s.write("x");
    expect(f.calls.filter(([c]) => c === "term_write")).toEqual([]);
  });
});
