import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import {
  type AgentSession,
  NOT_FOUND_MS,
  ROWS_DRAWN,
  type SessionsPreview,
  age_text,
  capsule_text,
  mount_sessions,
} from "./sessions";
import { fake_vask } from "./test_context";

const NOW_S = 1_800_000_000;

function s(id: string, state: "working" | "waiting", doing: string, since: number, extra: Partial<AgentSession> = {}) {
  return { id, agent: "Claude", project: `p-${id}`, place: `pl-${id}`, doing, state, since, ...extra };
}

const NO_PREVIEW: SessionsPreview = {
  active: false,
  ask: () => Promise.resolve(null),
  focused: () => true,
  on_focus: () => {},
};

function mount(answer: unknown, preview = NO_PREVIEW) {
  const v = fake_vask({ config: { topWidgets: [{ id: "agents", size: "compact" }] } });
  v.answer("agents_state", answer);
  const list = document.createElement("div");
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  items.apply(v.config);
  const m = mount_sessions(v.ctx, list, items, preview, () => NOW_S * 1000);
  const item = () => strip.querySelector<HTMLElement>('[data-item="agents"]')!;
  const rows = () =>
    [...list.querySelectorAll<HTMLElement>(".session")].map((r) =>
      [...r.children]
        .filter((c) => !c.classList.contains("shere"))
        .map((c) => c.textContent)
        .join(""),
    );
  return { v, m, item, rows, list };
}

describe("the agent sessions", () => {
  it("draws the capsule and the rows from agents_state, then from each agents event", async () => {
    const { v, item, rows } = mount([s("a", "working", "Running npm test", NOW_S - 20)]);
    await v.settle();
    expect(item().textContent).toBe("1 working");
    expect(item().title).toBe("AI sessions: 1 working");
    expect(item().querySelectorAll(".sdot").length).toBe(1);
    expect(rows()).toEqual(["p-apl-a✳Running npm test · <1 min"]);

    v.emit("agents", [
      s("w", "working", "", NOW_S - 3700, { title: "Fix login", agent: "Codex" }),
      s("n", "waiting", "Needs you", NOW_S - 600, { title: "Ship" }),
      s("d", "waiting", "Waiting for you", NOW_S - 900, { place: "" }),
      s("x", "working", "Thinking", NOW_S - 60),
    ]);
    expect(item().textContent).toBe("1 needs you");
    expect(item().title).toBe("AI sessions: 2 working · 1 need you");
    expect([...item().querySelectorAll(".sdot")].map((d) => d.className)).toEqual([
      "sdot d-waiting",
      "sdot d-need",
      "sdot d-working",
    ]);
    expect(rows()).toEqual([
      "p-d✳Done · 15 min",
      "Shippl-n✳Needs you · 10 min",
      "Fix loginpl-w◆Working · 1 h 1 min",
      "p-xpl-x✳Thinking · 1 min",
    ]);

    v.emit("agents", []);
    expect(item().hidden).toBe(true);
    expect(rows()).toEqual([]);
  });

  it("counts and ages as the capsule and rows say them", () => {
    const need = s("n", "waiting", "Needs you", 0);
    expect(capsule_text([need, { ...need, id: "m" }]).text).toBe("2 need you");
    expect(capsule_text([s("d", "waiting", "Done", 0)])).toEqual({ text: "idle", tip: "AI sessions: none" });
    expect([59, 60, 3599, 3600, 7322].map(age_text)).toEqual(["<1 min", "1 min", "59 min", "1 h 0 min", "2 h 2 min"]);
  });

  it("passes over damaged records", async () => {
    const { v, rows } = mount([
      null,
      { id: 1 },
      s("a", "working", "x", NOW_S, { state: "busy" } as never),
      s("b", "waiting", "Done", NOW_S),
    ]);
    await v.settle();
    expect(rows()).toEqual(["p-bpl-b✳Done · <1 min"]);
  });

  it("in the designer's preview asks every 4 s while focused and shows a sample when empty", async () => {
    let answer: unknown = [];
    let focused = true;
    let asked = 0;
    const preview: SessionsPreview = {
      active: true,
      ask: () => {
        asked += 1;
        return Promise.resolve(answer);
      },
      focused: () => focused,
      on_focus: () => {},
    };
    const { v, rows } = mount(null, preview);
    await v.settle();
    expect(rows()).toEqual(["Session✳Needs you · 10 min"]);
    answer = [s("a", "working", "Reading a.ts", NOW_S)];
    await v.advance(4000);
    expect(rows()).toEqual(["p-apl-a✳Reading a.ts · <1 min"]);
    focused = false;
    const before = asked;
    await v.advance(8000);
    expect(asked).toBe(before);
  });

  it("a row click focuses its terminal; not found opens the list and marks the row for 15 s", async () => {
    const { v, m, list, rows } = mount([s("a", "waiting", "Needs you", NOW_S), s("b", "working", "x", NOW_S)]);
    let opened = 0;
    m.on_open_list(() => (opened += 1));
    await v.settle();
    const row = (id: string) => list.querySelector<HTMLElement>(`.session[data-id="${id}"]`)!;

    v.answer("agent_focus", true);
    row("a").click();
    await v.settle();
    expect(v.calls.at(-1)).toEqual(["agent_focus", { id: "a" }]);
    expect(opened).toBe(0);

    v.answer("agent_focus", false);
    row("a").click();
    await v.settle();
    expect(opened).toBe(1);
    expect(rows()[0]).toBe("p-apl-a✳Session window not found");
    expect(row("a").getAttribute("aria-label")).toBe("p-a, Needs you · <1 min. Session window not found");

    v.answer("agent_focus", new Error("no"));
    row("b").click();
    await v.settle();
    expect(opened).toBe(1);
    expect(rows()[1]).toBe("p-bpl-b✳Session window not found");

    await v.advance(NOT_FOUND_MS);
    expect(rows()).toEqual(["p-apl-a✳Needs you · <1 min", "p-bpl-b✳x · <1 min"]);
  });

  it("New here on Claude rows opens a session in the folder; a waiting dot focuses its window", async () => {
    const { v, list, item } = mount([
      s("a", "waiting", "Needs you", NOW_S, { title: "Fix login" }),
      s("c", "working", "x", NOW_S, { agent: "Codex" }),
    ]);
    await v.settle();
    const here = list.querySelectorAll<HTMLButtonElement>(".shere");
    expect(here.length).toBe(1);
    expect(here[0]!.title).toBe("Open Claude Code here (new session): Fix login");
    here[0]!.click();
    await v.settle();
    expect(v.names()).toContain("agent_open_here");
    expect(v.names()).not.toContain("agent_focus");

    v.answer("agent_focus_window", false);
    item().querySelector<HTMLElement>('.sdot[data-id="a"]')!.click();
    await v.settle();
    expect(v.calls.at(-1)).toEqual(["agent_focus_window", { id: "a" }]);
    expect(item().title).toBe("Session window not found");
    await v.advance(NOT_FOUND_MS);
    expect(item().title).toBe("AI sessions: 1 working · 1 need you");
    expect(item().querySelector('.sdot[data-id="c"]')).toBeNull();
  });
});

describe("a long session list", () => {
  it("draws the rows in sight, follows the scrolling, and keeps unchanged rows", async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => s(`s${i}`, "working", "Reading", NOW_S - 10_000 + i));
    const { v, list } = mount(many);
    await v.settle();
    const ids = () => [...list.querySelectorAll<HTMLElement>(".session")].map((r) => r.dataset.id);
    expect(ids()).toEqual(many.slice(0, ROWS_DRAWN).map((x) => x.id));
    const sessions = list.querySelector<HTMLElement>(".sessions")!;
    expect(parseFloat(sessions.style.paddingBottom)).toBeGreaterThan(9_000 * 40);

    // Scrolled half-way: the rows there, the list as tall as before.
    list.scrollTop = parseFloat(sessions.style.paddingBottom) / 2;
    list.dispatchEvent(new Event("scroll"));
    const middle = ids().map((id) => Number(id!.slice(1)));
    expect(middle).toHaveLength(ROWS_DRAWN);
    expect(middle[0]).toBeGreaterThan(4_000);
    expect(middle[0]).toBeLessThan(6_000);
    expect(middle).toEqual(middle.map((_, i) => middle[0]! + i));

    // The same list again, one session changed: only that row is made anew.
    const before = [...list.querySelectorAll(".session")];
    const at = middle[3]!;
    v.emit(
      "agents",
      many.map((x, i) => (i === at ? { ...x, doing: "Testing" } : x)),
    );
    const after = [...list.querySelectorAll(".session")];
    expect(after.filter((r, i) => r !== before[i]).map((r) => (r as HTMLElement).dataset.id)).toEqual([`s${at}`]);
    expect(after[3]!.textContent).toContain("Testing");
  });
});
