import { afterEach, describe, expect, it } from "vitest";
import { mount_agent_signals } from "./agent_signals";
import { mount_drawer } from "./drawer";
import type { AgentSession } from "./sessions";
import { mount_status_items } from "./status_items";
import { fake_vask } from "./test_context";

const session = (id: string, needs: boolean): AgentSession => ({
  id,
  agent: "claude",
  project: `proj-${id}`,
  place: "",
  doing: needs ? "Needs you" : "Running tests",
  state: needs ? "waiting" : "working",
  since: 0,
});

function mount(list: AgentSession[]) {
  const v = fake_vask();
  const face = document.createElement("span");
  const hd = document.createElement("div");
  const drawer_el = document.createElement("div");
  document.body.append(hd, face, drawer_el);
  const panel = { open: false, opened: 0, island_open: () => void ((panel.open = true), panel.opened++) };
  mount_agent_signals(v.ctx, {
    drawer: mount_drawer(drawer_el, () => {}),
    items: mount_status_items(hd, () => {}),
    chip_parent: face,
    panel,
    quiet: () => false,
    sessions: () => list,
  });
  const chip = () => face.querySelector<HTMLButtonElement>(".tneeds")!;
  return { v, panel, chip, list };
}

afterEach(() => document.body.replaceChildren());

describe("the signals' chip over the AI sessions", () => {
  it("counts the sessions that need the user when they change, and brings the one session's terminal forward", async () => {
    const t = mount([session("a", true), session("b", false)]);
    t.v.emit("agents", null);
    expect(t.chip().hidden).toBe(false);
    expect(t.chip().querySelector(".ncount")?.textContent).toBe("1");
    t.v.answer("agent_focus", new Error("no window"));
    t.chip().click();
    await t.v.settle();
    expect(t.v.calls.filter(([name]) => name !== "signal_state")).toEqual([
      ["agent_focus", { id: "a" }],
      ["log", { msg: "top: agent_focus: no window" }],
    ]);
    expect(t.panel.opened).toBe(0);
  });

  it("opens the panel with the list when several sessions need the user", () => {
    const t = mount([session("a", true), session("b", true)]);
    t.v.emit("agents", null);
    t.chip().click();
    t.chip().click();
    expect(t.panel.opened).toBe(1);
    expect(t.v.names()).not.toContain("agent_focus");
  });
});
