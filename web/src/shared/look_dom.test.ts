// The look engine on a page: what it writes on the root element, and how it keeps the last
// look when the configuration cannot be read.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { page_bridge } from "./bridge";
import { apply_look, apply_look_config } from "./look";
import { remove_from_tab_order } from "./preview";

const root = document.documentElement;
let config_answer: { ok: boolean; value: unknown } = { ok: true, value: {} };
const calls: string[] = [];

beforeAll(() => {
  history.replaceState(null, "", "/top.html");
  (globalThis as Record<string, unknown>).__velmothPost = (text: string) => {
    const m = JSON.parse(text) as { id: number; cmd: string };
    calls.push(m.cmd);
    queueMicrotask(() => {
      if (m.cmd === "load_config") page_bridge().reply(m.id, config_answer.ok, config_answer.value);
      else page_bridge().reply(m.id, true, null); // no wallpaper, light Windows
    });
  };
});
afterAll(() => {
  delete (globalThis as Record<string, unknown>).__velmothPost;
});

const frames = () =>
  new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r))));

describe("look on the page", () => {
  it("applies the whole configuration, then only the keys an update holds", async () => {
    config_answer = {
      ok: true,
      value: { size: "l", topStyle: "paper", icons: "mono", off: ["clock"], accentPick: "#FFF3B0" },
    };
    let rendered = 0;
    await apply_look(() => rendered++);
    await frames();
    expect(rendered).toBe(1);
    expect(calls).toContain("load_config");
    expect(root.getAttribute("data-size")).toBe("l");
    expect(root.getAttribute("data-style")).toBe("paper");
    expect(root.getAttribute("data-icons")).toBe("mono");
    expect(root.getAttribute("data-itone")).toBe("mono");
    expect(root.getAttribute("data-pack")).toBe("on");
    expect(root.style.getPropertyValue("--accent")).toBe("#fff3b0");
    expect(root.style.getPropertyValue("--acc-mark")).toBe("#fff3b0");
    expect(root.style.getPropertyValue("--ring")).not.toBe("");
    expect(document.getElementById("off")?.textContent).toBe(
      '[data-w="clock"],[data-w="t-timer"]{display:none!important}',
    );

    // An update without size, icons or widgets leaves them as they are.
    apply_look_config({ trayAll: true, accentPick: null, accent: "#112233", accentWall: false });
    expect(root.getAttribute("data-size")).toBe("l");
    expect(root.getAttribute("data-icons")).toBe("mono");
    expect(root.style.getPropertyValue("--accent")).toBe("#112233");
    expect(root.style.getPropertyValue("--acc-mark")).toBe("");
    expect(root.style.getPropertyValue("--ring")).toBe("");

    apply_look_config({ size: "xl", iconPack: false, on: ["t-timer"], off: [] });
    expect(root.getAttribute("data-size")).toBe("m");
    expect(root.getAttribute("data-pack")).toBe("off");
    expect(document.getElementById("off")?.textContent).toBe("");
  });

  it("marks a change of style for two frames", async () => {
    apply_look_config({ topStyle: "midnight" });
    expect(root.getAttribute("data-style")).toBe("midnight");
    expect(root.classList.contains("restyle")).toBe(true);
    await frames();
    expect(root.classList.contains("restyle")).toBe(false);
    apply_look_config({ topStyle: "midnight" });
    expect(root.classList.contains("restyle")).toBe(false);
  });

  it("keeps the last look when the configuration cannot be read", async () => {
    config_answer = { ok: false, value: "config.json is locked" };
    await apply_look();
    expect(root.getAttribute("data-style")).toBe("midnight");
    expect(root.getAttribute("data-size")).toBe("m");
  });
});

describe("preview keyboard order", () => {
  it("takes focusable elements out of the tab order and leaves the rest", () => {
    document.body.innerHTML = `
      <button id="b"></button><input id="i"><a id="a1" href="#x"></a><a id="a2"></a>
      <div id="d1" tabindex="0"></div><div id="d2" tabindex="-1"></div><span id="s"></span>`;
    remove_from_tab_order(document);
    const tab = (id: string) => document.getElementById(id)!.getAttribute("tabindex");
    expect(["b", "i", "a1", "a2", "d1", "d2", "s"].map(tab)).toEqual(["-1", "-1", "-1", null, "-1", "-1", null]);
  });
});
