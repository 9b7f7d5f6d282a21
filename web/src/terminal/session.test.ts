import { describe, expect, it } from "vitest";
import type { Channel } from "../shared/core";
import { ACK_STEP, TermSession, write_pieces } from "./session";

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

describe("output flow", () => {
  it("reports what the emulator took in steps, once the id is known", async () => {
    let answer!: (v: unknown) => void;
    const f = fake(new Promise((r) => (answer = r)));
    const s = new TermSession(f.invoke);
    const taken: Array<() => void> = [];
    const opened = s.open(req, { data: (_text, done) => taken.push(done), exit() {} });
    const channel = f.calls[0]![1].on as Channel<unknown>;
    const piece = "x".repeat(ACK_STEP / 2);
    for (let i = 0; i < 3; i++) channel._receive(i, false, { data: piece });
    taken.splice(0).forEach((done) => done());
    const acks = () => f.calls.filter(([c]) => c === "term_ack").map(([, a]) => [a.id, a.units]);
    expect(acks()).toEqual([]);
    answer({ id: 4, cwd: "" });
    await opened;
    expect(acks()).toEqual([[4, (3 * ACK_STEP) / 2]]);
    channel._receive(3, false, { data: piece });
    taken.splice(0).forEach((done) => done());
    expect(acks()).toHaveLength(1);
    channel._receive(4, false, { data: piece });
    taken.splice(0).forEach((done) => done());
    expect(acks()).toEqual([
      [4, (3 * ACK_STEP) / 2],
      [4, ACK_STEP],
    ]);
  });
});

describe("pieces for the emulator", () => {
  const pair = "\u{1F600}";
  it.each([
    ["short", "abc", 4, ["abc"]],
    ["exact", "abcd", 4, ["abcd"]],
    ["long", "abcdefghij", 4, ["abcd", "efgh", "ij"]],
    ["a pair at the cut stays whole", `abc${pair}de`, 4, ["abc", `${pair}de`]],
    ["a pair before the cut", `ab${pair}cd`, 4, [`ab${pair}`, "cd"]],
  ])("%s", (_name, text, most, want) => {
    const got = write_pieces(text, most);
    expect(got).toEqual(want);
    expect(got.join("")).toBe(text);
  });
});
