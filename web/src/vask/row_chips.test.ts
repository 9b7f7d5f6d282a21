import { describe, expect, it } from "vitest";
import type { WidgetItem } from "../shared/models/widgets";
import { mark_row_chips } from "./row_chips";

/** A top row with the chips that draw whatever the list says: volume, microphone, quiet, now playing. */
function row(): HTMLElement {
  const r = document.createElement("div");
  for (const key of ["vol/large/", "mic/large/chip", "focus/large/", "media/compact/chip", "alarm/large/chip"]) {
    const c = document.createElement("button");
    c.className = "chip";
    c.dataset.view = key;
    r.append(c);
  }
  const plain = document.createElement("span");
  plain.className = "chip reset";
  r.append(plain);
  return r;
}

const off = (r: HTMLElement) =>
  [...r.children].filter((c) => c.classList.contains("off")).map((c) => (c as HTMLElement).dataset.view ?? "plain");

describe("the top row's chips follow the widget list", () => {
  it.each<[string, WidgetItem[], string[]]>([
    [
      "an empty list: the microphone and now playing stay, the others leave",
      [],
      ["vol/large/", "focus/large/", "alarm/large/chip"],
    ],
    [
      "volume, quiet and the alarm chip listed",
      [
        { id: "vol", size: "large" },
        { id: "focus", size: "large" },
        { id: "alarm", size: "large", view: "chip" },
      ],
      [],
    ],
    [
      "microphone and now playing switched off, the alarm only as a list",
      [
        { id: "mic", size: "large", view: "none" },
        { id: "media", size: "compact", view: "none" },
        { id: "alarm", size: "large", view: "list" },
      ],
      ["vol/large/", "mic/large/chip", "focus/large/", "media/compact/chip", "alarm/large/chip"],
    ],
  ])("%s", (_, list, gone) => {
    const r = row();
    mark_row_chips(r, list);
    expect(off(r)).toEqual(gone);
  });

  it("a chip comes back when its view is switched on again", () => {
    const r = row();
    mark_row_chips(r, []);
    mark_row_chips(r, [{ id: "vol", size: "large" }]);
    expect(off(r)).not.toContain("vol/large/");
  });
});
