import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { Design, StepHost } from "./step_api";
import { VaskStep } from "./vask_step";
import { closed_pieces } from "./vask_layouts";
import { is_on, gallery_views } from "./vask_rules";

// Styles are compiled only in the page build; here they are plain objects and no class names.
vi.mock("@stylexjs/stylex", () => ({ create: (x: unknown) => x, props: () => ({}) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Fake {
  host: StepHost;
  design: () => Design;
  toasts: string[];
  hover: ReturnType<typeof vi.fn>;
  accent: ReturnType<typeof vi.fn>;
}

let root: Root;
let box: HTMLElement;

function fake(start: Design, rerender: () => void): Fake {
  let design = start;
  const toasts: string[] = [];
  const hover = vi.fn();
  const accent = vi.fn();
  const host: StepHost = {
    config: {},
    get design() {
      return design;
    },
    change: (next) => {
      design = next;
      rerender();
    },
    hover,
    accent_preview: accent,
    toast: (t) => void toasts.push(t),
    camera: () => {},
    open_step: () => {},
    dock_frame: () => null,
    vask_frame: () => null,
    preview_box: () => null,
    section: null,
    ahead: false,
    ahead_done: () => {},
  };
  return { host, design: () => design, toasts, hover, accent };
}

function mount(start: Design): Fake {
  const f: Fake = fake(start, () => act(() => root.render(<VaskStep host={{ ...f.host, design: f.design() }} />)));
  act(() => root.render(<VaskStep host={{ ...f.host, design: f.design() }} />));
  return f;
}

const q = <T extends Element = HTMLElement>(sel: string) => box.querySelector<T>(sel) as T;
const by_text = (sel: string, text: string) =>
  [...box.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.trim() === text) as HTMLElement;
const click = (el: Element) => act(() => (el as HTMLElement).click());
const key = (el: Element, k: string) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

beforeEach(() => {
  box = document.createElement("div");
  document.body.append(box);
  root = createRoot(box);
});
afterEach(() => {
  act(() => root.unmount());
  box.remove();
});

const L = (id: string, view?: string) => (view ? { id, size: "large", view } : { id, size: "large" });

describe("closed-vask builder", () => {
  it("keeps the clock without a remove button, and takes a piece off by key", () => {
    const f = mount({ topWidgets: [{ id: "clock", size: "compact" }, { id: "weather", size: "compact" }, L("clock")] });
    expect(q('[data-piece="clock"] [aria-label^="Take"]')).toBeNull();
    expect(q('[data-piece="weather"] [aria-label="Take Weather off"]')).not.toBeNull();
    key(q('[data-piece="clock"]'), "Delete");
    expect(closed_pieces(f.design())).toEqual(["clock", "weather"]);
    key(q('[data-piece="weather"]'), "Backspace");
    expect(closed_pieces(f.design())).toEqual(["clock"]);
    expect(f.toasts).toEqual(["Clock and date is always on the closed vask.", "Weather left the closed vask."]);
  });

  it("refuses a layout name already used in another letter case", () => {
    const f = mount({ tabLayouts: [{ name: "Focus", pieces: [{ id: "clock", slot: "centre" }] }] });
    click(by_text("button", "Save as my layout"));
    const field = q<HTMLInputElement>('input[aria-label="Name of your layout"]');
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(field, "FOCUS");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    click(by_text("button", "Save"));
    expect(f.toasts.at(-1)).toBe("You already have a layout named Focus.");
    expect((f.design().tabLayouts as unknown[]).length).toBe(1);
  });
});

describe("gallery", () => {
  it("refuses a fifth layer with both cards full and swaps one out on request", () => {
    const full: Design = {
      topWidgets: [
        { id: "clock", size: "compact" },
        L("clock"),
        L("clock", "today"),
        L("screen", "balance"),
        L("world", "list"),
        L("devbat", "list"),
        L("meet", "list"),
        L("tasks", "list"),
        L("media", "card"),
        L("timer", "list"),
      ],
    };
    const f = mount(full);
    click(by_text('[role="radio"]', "Open"));
    const tile = q('[data-key="pad/large/list"]');
    expect(tile.textContent).toContain("4 per card");
    click(tile);
    expect(f.toasts.at(-1)).toBe("The right card holds 4 layers. Take one off first.");
    expect(f.design()).toBe(full);
    const menu = q('[role="menu"]');
    expect(menu.getAttribute("aria-label")).toBe("Swap for Notes · List");
    const swap = [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) =>
      b.textContent?.startsWith("Tasks · List"),
    )!;
    click(swap);
    const pad = gallery_views().find((v) => v.key === "pad/large/list")!;
    const tasks = gallery_views().find((v) => v.key === "tasks/large/list")!;
    expect(is_on(f.design(), pad)).toBe(true);
    expect(is_on(f.design(), tasks)).toBe(false);
  });
});

describe("look", () => {
  it("previews a colour under the pointer and an accent in the palette; Auto clears the pick", () => {
    const f = mount({ topStyle: "white" });
    act(
      () => void by_text('[role="radio"]', "Paper").dispatchEvent(new PointerEvent("pointerover", { bubbles: true })),
    );
    expect(f.hover).toHaveBeenLastCalledWith(expect.objectContaining({ topStyle: "paper" }), "Paper");
    click(q('button[aria-label^="Accent: today"]'));
    act(() => void q('[aria-label="Red"]').dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    expect(f.accent).toHaveBeenLastCalledWith("#d10f3f");
    key(q('[aria-label="Red"]'), "Escape");
    expect(f.accent).toHaveBeenLastCalledWith(null);
    click(q('button[aria-label^="Accent: today"]'));
    click(q('[aria-label="Red"]'));
    expect(f.design().accentPick).toBe("#d10f3f");
    click(q('button[aria-label^="Accent: today"]'));
    click(q('[aria-label="Auto: red on light looks, blue-purple on dark looks"]'));
    expect("accentPick" in f.design()).toBe(false);
    expect(f.toasts.slice(-2)).toEqual(["Accent: Red.", "Accent: Auto."]);
  });
});
