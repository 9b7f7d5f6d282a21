import { describe, expect, it } from "vitest";
import { PreviewEditor, move_row_item, take_off } from "./vask_preview_edit";
import { row_order, widgets_of } from "../shared/models/widgets";

const t = (widget: string, extra: Partial<{ card: "usage" | "media"; layer: string; row: string }> = {}) => ({
  widget,
  clock: false,
  row: extra.row ?? null,
  card: extra.card ?? null,
  layer: extra.layer ?? null,
});

describe("arranging the vask preview", () => {
  it("takes a card off with its chips and tiles, naming them; a layer alone; never the clock", () => {
    const design = {
      topWidgets: [
        { id: "clock", size: "large" },
        { id: "ai", size: "large", view: "card" },
        { id: "ai", size: "large", view: "tile" },
        { id: "alarm", size: "large", view: "list" },
      ],
    };
    const card = take_off(design, t("ai", { card: "usage", layer: "use" }))!;
    expect(card.say).toBe("AI limits left your vask, with AI limits · Tile.");
    expect(widgets_of(card.design).some((x) => x.id === "ai" && x.size === "large")).toBe(false);
    const layer = take_off(design, t("alarm", { layer: "alarm" }))!;
    expect(layer.say).toBe("Alarms left your vask.");
    expect(widgets_of(layer.design).some((x) => x.id === "alarm")).toBe(false);
    expect(take_off(design, { ...t("clock"), clock: true })).toBeNull();
  });

  it.each([
    [0, ["mic", "clock", "focus"]],
    [1, ["clock", "mic", "focus"]],
    [2, ["clock", "focus", "mic"]],
    [9, ["clock", "focus", "mic"]],
  ])("drops a chip at place %d among the others", (place, order) => {
    const next = move_row_item({}, "mic", ["clock", "focus"], place);
    expect(row_order(next.topRow).filter((n) => ["clock", "focus", "mic"].includes(n))).toEqual(order);
  });
});

describe("the editor on a preview frame that is still loading", () => {
  const host = {
    design: () => ({}),
    change: () => {},
    toast: () => {},
    widget_menu: () => {},
    arrange_changed: () => {},
  };
  const frame_with = (doc: Document) => ({ contentDocument: doc }) as unknown as HTMLIFrameElement;

  it("attaches to a document without elements, then puts its style in once the page is there", () => {
    const loading = document.implementation.createHTMLDocument("");
    loading.documentElement.remove();
    const editor = new PreviewEditor(frame_with(loading), host);
    expect(() => editor.attach()).not.toThrow();
    expect(() => editor.set_arrange(true)).not.toThrow();
    editor.detach();

    const page = document.implementation.createHTMLDocument("vask");
    page.body.innerHTML = `<div class="hd"><span class="chip" data-widget="mic">mic</span></div>`;
    const loaded = new PreviewEditor(frame_with(page), host);
    loaded.attach();
    loaded.set_arrange(true);
    expect(page.head.querySelector("style")?.textContent).toContain("vm-jiggle");
    expect(page.documentElement.hasAttribute("data-arrange")).toBe(true);
  });
});
