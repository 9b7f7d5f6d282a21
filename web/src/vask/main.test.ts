import { describe, expect, it, vi } from "vitest";
import { page_bridge } from "../shared/bridge";

describe("the vask page", () => {
  it("composes every region and module, and lays out once the configuration is read", { timeout: 60_000 }, async () => {
    const sent: string[] = [];
    (globalThis as Record<string, unknown>).__velmothLabel = "top";
    (globalThis as Record<string, unknown>).__velmothPost = (text: string) => {
      const m = JSON.parse(text) as { id: number; cmd: string };
      sent.push(m.cmd);
      queueMicrotask(() => page_bridge().reply(m.id, true, m.cmd === "load_config" ? { topShape: "capsule" } : null));
    };
    document.body.innerHTML = '<div id="root"></div>';
    await import("./main");
    // The page starts on its own: its first layout pass ends the start.
    await vi.waitFor(() => expect(sent).toContain("set_hit"), { timeout: 30_000, interval: 20 });
    const classes = (s: string) => [...document.querySelectorAll<HTMLElement>(s)].map((e) => e.className);
    expect(classes(".hd .chips > *")).toEqual([
      "chip clock",
      // The default widget list has no voice note, volume, battery, alarm, note, portfolio, world or timer chip.
      "chip recchip off",
      "chip reset",
      "chip playing",
      "chip tog quiet",
      "chip mode",
      "chip vol off",
      "chip tog mic",
      "chip bat off",
      "chip shelf",
      "chip tkchip",
      "chip alchip off",
      "chip ntchip off",
      "chip wxchip",
      "chip pfchip off",
      "chip wcchip off",
      "chip tmchip off",
    ]);
    expect(classes(".cards > .card")).toEqual([
      "card usage",
      "card media",
      "card bal",
      "card recw",
      "card meetc",
      "card todayl",
      "card tkw",
      "card alw",
      "card ntw",
      "card todayw",
      "card meetw",
      "card wxw",
      "card dial",
      "card pfcard",
      "card wcw",
      "card tmw",
      "card mcover",
    ]);
    expect(document.querySelector(".tinfo .ttime")?.textContent).not.toBe("");
    // The closed face's date opens the vask with the month card.
    document.querySelector<HTMLElement>(".tinfo .tday")!.click();
    expect(document.getElementById("island")!.classList.contains("open")).toBe(true);
    expect(document.querySelector<HTMLElement>(".detail")!.dataset.region).toBe("calendar");
    expect(document.querySelector(".detail .cmgrid")).not.toBeNull();
    expect(sent).toEqual(
      expect.arrayContaining([
        "load_config",
        "place_top_bar",
        "set_hit",
        "media_state",
        "dnd_state",
        "watch_downloads",
        "shelf_list",
      ]),
    );

    // The sessions list is read once at start and then taken from each `agents` event, which
    // carries it whole (with many recent sessions it is megabytes): never asked for again.
    const asked = () => sent.filter((c) => c === "agents_state").length;
    await vi.waitFor(() => expect(asked()).toBe(1));
    const list = document.querySelector<HTMLElement>(".xlist")!;
    expect(list.hidden).toBe(true);
    const session = {
      id: "s1",
      agent: "Claude",
      project: "p",
      place: "pl",
      doing: "Thinking",
      state: "working",
      since: 1,
    };
    page_bridge().event("agents", [session], null);
    page_bridge().event("signals", [], null);
    await vi.waitFor(() => expect(list.hidden).toBe(false));
    expect(list.querySelectorAll(".session").length).toBe(1);
    page_bridge().event("agents", [], null);
    expect(list.hidden).toBe(true);
    expect(asked()).toBe(1);
  });
});
