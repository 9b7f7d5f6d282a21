import { afterEach, describe, expect, it, vi } from "vitest";
import { mount_agent_signals } from "./agent_signals";
import { mount_drawer } from "./drawer";
import { build_frame } from "./frame";
import { mount_island } from "./island_open";
import { ISLAND_OPEN_CLOSE_MS } from "./opening";
import { mount_signals } from "./signals";
import { mount_status_items } from "./status_items";
import { make_announcer } from "./announce";
import { fake_vask } from "./test_context";

const WALL0 = 1_800_000_000_000;

/** A Bash ask of Claude Code in C:\code\proj, as the hub's view holds it. */
function bash_ask(id: string, deadline: number, extra: Record<string, unknown> = {}) {
  return {
    id,
    title: "Claude Code: Bash",
    detail: "git push",
    from: "Claude Code",
    allow: "Allow once",
    deny: "Deny",
    deadline,
    cut: false,
    long: false,
    quiet: false,
    always: false,
    flags: [],
    claude: { session: "s", cwd: "C:\\code\\proj", tool: "Bash", key: "k", agent: "", dir: "" },
    ...extra,
  };
}

function mount(config: Record<string, unknown> = {}) {
  const v = fake_vask({ config });
  const wall = () => WALL0 + v.ctx.now() - 1_000_000;
  const hd = document.createElement("div");
  const face = document.createElement("span");
  const drawer_el = document.createElement("div");
  drawer_el.hidden = true;
  document.body.append(hd, face, drawer_el);
  const drawer = mount_drawer(drawer_el, () => {});
  const items = mount_status_items(hd, () => {});
  let quiet = false;
  const terminals: string[] = [];
  const m = mount_signals(v.ctx, {
    drawer,
    items,
    chip_parent: face,
    announce: make_announcer(v.ctx.say),
    open_panel: () => {
      v.open = true;
      m.on_open?.();
    },
    quiet: () => quiet,
    sessions: () => [],
    show_sessions: () => {},
    open_terminal: (id) => void terminals.push(id),
    wall,
  });
  const ask = (id: string, extra: Record<string, unknown> = {}) => bash_ask(id, wall() + 120_000, extra);
  const card = () => drawer_el.querySelector<HTMLElement>(".rcard");
  const btn = (cls: string) => drawer_el.querySelector<HTMLButtonElement>(`.${cls}`)!;
  const chip = () => face.querySelector<HTMLButtonElement>(".tneeds")!;
  return { v, m, wall, ask, card, btn, chip, hd, drawer_el, set_quiet: (q: boolean) => (quiet = q), terminals };
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe("requests in the vask", () => {
  it("shows a new ask: chime, panel, card with focus on deny; allow counts only after 400 ms", async () => {
    const t = mount();
    t.v.answer("signal_answer", true);
    t.v.emit("signals", { signals: [], asks: [t.ask("a1")] });
    expect(t.v.names().filter((n) => n === "chime")).toHaveLength(1);
    expect(t.v.open).toBe(true);
    expect(t.card()?.getAttribute("aria-label")).toBe("Claude Code asks: Bash in proj");
    expect(document.activeElement).toBe(t.btn("rdeny"));
    expect(t.v.held.get("ask|a1")?.text).toBe("Claude asks permission.");

    await t.v.advance(200);
    t.btn("rallow").click();
    await t.v.settle();
    expect(t.v.names()).not.toContain("signal_answer");
    await t.v.advance(300);
    t.btn("rallow").click();
    await t.v.settle();
    expect(t.v.calls.find((c) => c[0] === "signal_answer")?.[1]).toEqual({
      id: "a1",
      allow: true,
      full: true,
      always: false,
    });
    expect(t.v.said).toContain("Allowed: Bash in proj");

    // The answer arrives as the next view: the card goes, the message with it.
    t.v.emit("signals", { signals: [], asks: [] });
    expect(t.drawer_el.hidden).toBe(true);
    expect(t.v.held.size).toBe(0);
  });

  it("puts a refusal in the card's error line and keeps the ask", async () => {
    const t = mount();
    t.v.answer("signal_answer", new Error("Too soon after it appeared"));
    t.v.emit("signals", { signals: [], asks: [t.ask("a1")] });
    t.btn("rdeny").click();
    await t.v.settle();
    expect(t.card()?.querySelector(".rerror")?.textContent).toBe("Too soon after it appeared");
  });

  it("stays silent for a quiet ask, with Quiet on or chimeAi false, and announces only the first of two", () => {
    const chimes = (t: ReturnType<typeof mount>) => t.v.names().filter((n) => n === "chime").length;
    const quiet_ask = mount();
    quiet_ask.v.emit("signals", { signals: [], asks: [quiet_ask.ask("q", { quiet: true })] });
    expect([chimes(quiet_ask), quiet_ask.v.open]).toEqual([0, false]);
    document.body.replaceChildren();

    for (const [config, quiet] of [
      [{ chimeAi: false }, false],
      [{}, true],
    ] as const) {
      const t = mount(config);
      t.set_quiet(quiet);
      t.v.emit("signals", { signals: [], asks: [t.ask("a")] });
      expect([chimes(t), t.v.open]).toEqual([0, true]);
      document.body.replaceChildren();
    }

    const two = mount();
    two.v.open = true;
    two.v.emit("signals", { signals: [], asks: [two.ask("a"), two.ask("b", { from: "ci" })] });
    expect(two.v.said).toEqual(["Claude Code asks: Bash in proj"]);
    expect(two.card()?.querySelector(".rmore")?.textContent).toBe("+1 waiting");
  });

  it("after Escape the same front ask does not reopen the drawer; the chip does", () => {
    const t = mount();
    t.v.emit("signals", { signals: [], asks: [t.ask("a1")] });
    t.btn("rdeny").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(t.drawer_el.hidden).toBe(true);
    t.v.emit("signals", { signals: [], asks: [t.ask("a1"), t.ask("a2")] });
    expect(t.drawer_el.hidden).toBe(true);
    t.chip().click();
    expect(t.drawer_el.hidden).toBe(false);
    expect(t.chip().getAttribute("aria-label")).toBe("2 requests waiting for you");
  });

  it("folds a long detail, lists the flags further down and unfolds on Show all", () => {
    const t = mount();
    const detail = Array.from({ length: 20 }, (_, i) => (i === 14 ? "curl x" : `line ${i}`)).join("\n");
    t.v.emit("signals", {
      signals: [],
      asks: [
        t.ask("a1", {
          detail,
          long: true,
          cut: true,
          flags: [
            { at: detail.indexOf("curl"), len: 6, what: "curl" },
            { at: detail.indexOf("url"), len: 3, what: "url" },
          ],
        }),
      ],
    });
    expect(t.card()?.querySelector(".rdetail")?.textContent?.split("\n")).toHaveLength(12);
    expect(t.card()?.querySelector(".rbelow")?.textContent).toBe("Further down: curl, url");
    expect(t.card()?.querySelector(".rcut")?.textContent).toBe(
      "Only the start is shown here: the full command is in the terminal.",
    );
    t.btn("rshow").click();
    expect(t.card()?.querySelector(".rdetail")?.textContent).toBe(detail);
    expect(t.card()?.querySelector("mark.flag")?.getAttribute("title")).toBe("Check this: curl");
    expect(t.card()?.querySelector(".rshow")).toBeNull();
  });

  it("counts down each second and drops the ask at its deadline", async () => {
    const t = mount();
    t.v.emit("signals", { signals: [], asks: [t.ask("a1", { deadline: t.wall() + 62_000 })] });
    expect(t.card()?.querySelector(".rleft")?.textContent).toBe("1:02");
    await t.v.advance(3_000);
    expect(t.card()?.querySelector(".rleft")?.textContent).toBe("0:59");
    await t.v.advance(60_000);
    expect(t.drawer_el.hidden).toBe(true);
    expect(t.chip().hidden).toBe(true);
  });
});

describe("requests in the vask's own panel", () => {
  // The island as the page composes it: an ask opens it (closing again after a while unless the
  // user is in it), and closing it closes the drawer.
  function mount_island_with_signals() {
    const v = fake_vask();
    const root = document.createElement("div");
    document.body.append(root);
    const frame = build_frame(root);
    const drawer = mount_drawer(frame.drawer, () => {});
    const modules: Array<{ on_open?(): void; on_close?(): void }> = [drawer];
    const island = mount_island(v.ctx, frame, {
      menu_shown: () => false,
      open_menu: () => {},
      close_menu: () => {},
      detail: () => null,
      set_detail: () => {},
      probe_all: () => {},
      modules,
    });
    island.follow_input();
    v.ctx.is_open = () => island.control.open;
    const signals = mount_agent_signals(v.ctx, {
      drawer,
      items: mount_status_items(frame.hd, () => {}),
      chip_parent: frame.tside,
      panel: island.control,
      quiet: () => false,
      sessions: () => [],
    });
    modules.push(signals);
    const ask = (id: string) => bash_ask(id, Date.now() + 120_000, { detail: `echo ${id}` });
    const focused = () =>
      document.activeElement?.className === "rdeny" ? frame.drawer.querySelector(".rdetail")?.textContent : null;
    return { v, island, frame, ask, focused };
  }

  it("gives a prompt that follows a denied one its card and focus for the whole time, however late it comes", async () => {
    const t = mount_island_with_signals();
    // The terminal keeps the keyboard: the vask's window is not the foreground one.
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    t.v.emit("signals", { signals: [], asks: [t.ask("a1")] });
    expect(t.focused()).toBe("echo a1");
    // Denied near the end of the time the first ask opened the panel for; the next comes right after.
    await t.v.advance(ISLAND_OPEN_CLOSE_MS - 300);
    t.v.emit("signals", { signals: [], asks: [] });
    await t.v.advance(100);
    t.v.emit("signals", { signals: [], asks: [t.ask("a2")] });
    expect(t.focused()).toBe("echo a2");
    await t.v.advance(ISLAND_OPEN_CLOSE_MS - 100);
    expect(t.island.control.open).toBe(true);
    expect(t.focused()).toBe("echo a2");
    // Left alone, the panel closes after its time as before, and opening it again shows the card.
    await t.v.advance(200);
    expect(t.island.control.open).toBe(false);
    expect(t.frame.drawer.hidden).toBe(true);
    t.frame.open_button.click();
    expect(t.focused()).toBe("echo a2");
  });
});

describe("signals in the vask", () => {
  it("shows a status item per signal; a link opens and stays, else a click clears", () => {
    const t = mount();
    const sig = (id: string, extra: Record<string, unknown>) => ({
      id,
      title: "Build",
      value: "green",
      state: "done",
      link: null,
      from: "ci",
      expires: t.wall() + 60_000,
      ...extra,
    });
    t.v.emit("signals", {
      signals: [
        sig("ci", { link: "https://example.test/run" }),
        sig("x", {}),
        sig("r", { title: "Review", value: "", state: "needs-you" }),
      ],
      asks: [t.ask("a1"), t.ask("a2")],
    });
    const items = [...t.hd.parentElement!.querySelectorAll<HTMLButtonElement>(".sbtn")];
    expect(items.map((b) => [b.textContent, b.classList.contains("urgent")])).toEqual([
      ["Build: greenOpen", false],
      ["Build: greenDone", false],
      ["ReviewNeeds you", true],
    ]);
    items[0]!.click();
    items[1]!.click();
    expect(t.v.calls.filter((c) => c[0].startsWith("signal_o") || c[0] === "signal_dismiss")).toEqual([
      ["signal_open", { id: "ci" }],
      ["signal_dismiss", { id: "x" }],
    ]);
    expect(t.v.held.get(`needs|r|${t.wall() + 60_000}`)?.text).toBe("Review needs you.");
    expect(t.chip().querySelector(".ncount")?.textContent).toBe("3");
  });

  it("posts always-allowed for 4 s and reads a Codex ask as Codex's", () => {
    const t = mount();
    t.v.emit("always-allowed", "git push");
    expect(t.v.posted.map((m) => [m.text, m.ttl])).toEqual([["Always allowed: git push", 4000]]);
    t.v.emit("signals", {
      signals: [],
      asks: [t.ask("c", { claude: { session: "s", cwd: "C:\\p", tool: "Bash", key: "k", agent: "codex", dir: "" } })],
    });
    expect(t.v.held.get("ask|c")?.text).toBe("Codex asks permission.");
    expect(t.card()?.querySelector(".m-codex")).toBeTruthy();
  });

  it("changes nothing on a payload that does not read", () => {
    const t = mount();
    t.v.emit("signals", { signals: [], asks: [t.ask("a1")] });
    for (const p of [null, "x", { asks: 3 }, { signals: [], asks: {} }]) t.v.emit("signals", p);
    expect(t.card()).toBeTruthy();
    expect(t.chip().hidden).toBe(false);
  });
});
