import { describe, expect, it } from "vitest";
import { mount_session_chime } from "./session_chime";
import type { AgentSession } from "./sessions";
import { fake_vask } from "./test_context";

function s(id: string, state: "working" | "waiting", doing: string, extra: Partial<AgentSession> = {}): AgentSession {
  return { id, agent: "Claude", project: `p-${id}`, place: "", doing, state, since: 100, ...extra };
}

async function setup(init: { main?: boolean; config?: Record<string, unknown> } = {}, quiet = false) {
  const v = fake_vask(init);
  v.answer("agents_state", [s("a", "working", "x"), s("b", "waiting", "Done")]);
  const m = mount_session_chime(v.ctx, () => quiet);
  await v.settle();
  const chimes = () => v.calls.filter((c) => c[0] === "chime").map((c) => c[1]);
  return { v, m, chimes };
}

describe("the needs-you chime", () => {
  it("chimes once when a working session comes back needing the user, and keeps five notices", async () => {
    const { v, m, chimes } = await setup();
    v.emit("agents", [s("a", "waiting", "Needs you", { title: "Fix login" }), s("b", "waiting", "Needs you")]);
    expect(chimes()).toEqual([{ id: "a" }]);
    expect(m.notices()).toEqual(["Fix login needs you"]);
    v.emit("agents", [s("a", "working", "x", { title: "Fix login" })]);
    v.emit("agents", [s("a", "waiting", "Needs you", { title: "Fix login" })]);
    expect(chimes()).toEqual([{ id: "a" }]);

    for (const id of ["c", "d", "e", "f", "g"]) {
      v.emit("agents", [s(id, "working", "x")]);
      v.emit("agents", [s(id, "waiting", "Needs you")]);
    }
    expect(m.notices()).toEqual(["p-c needs you", "p-d needs you", "p-e needs you", "p-f needs you", "p-g needs you"]);
  });

  it("stays silent outside the main vask, with chimeAi off or in Quiet, and speaks when asked", async () => {
    const cases = [
      { init: { main: false }, quiet: false },
      { init: { config: { chimeAi: false } }, quiet: false },
      { init: {}, quiet: true },
    ];
    for (const c of cases) {
      const { v, chimes } = await setup(c.init, c.quiet);
      v.emit("agents", [s("a", "waiting", "Needs you")]);
      expect(chimes()).toEqual([]);
    }
    const { v } = await setup({ config: { autoDone: true } });
    v.open = true;
    v.emit("agents", [s("a", "waiting", "Needs you", { title: "T" })]);
    expect(v.said).toEqual(["Claude session T needs you", "Claude needs you: T"]);
  });
});
