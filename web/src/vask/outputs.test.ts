// The sound outputs drawer: its rows and icons, picking an output, what it says without outputs,
// redrawing only on a changed list, and one volume call per output at a time.
import { beforeEach, describe, expect, it } from "vitest";
import { mount_drawer } from "./drawer";
import { mount_outputs, output_icon } from "./outputs";
import { fake_vask, type FakeVask } from "./test_context";

const OUTS = [
  { id: "a", name: "Speakers", current: true, kind: "speakers", volume: 0.5, muted: false },
  { id: "b", name: "Headset", current: false, kind: "headset", volume: 0.25, muted: false },
  { id: "c", name: "", current: false, kind: "display", volume: null, muted: false },
];

let v: FakeVask;
let box: HTMLElement;

async function open(answer: unknown): Promise<void> {
  v.answer("quick_outputs", answer);
  document.querySelector<HTMLButtonElement>(".moutbtn")!.click();
  await v.settle();
}
const rows = () => [...box.querySelectorAll<HTMLElement>(".orow")];

beforeEach(() => {
  document.body.replaceChildren();
  v = fake_vask();
  box = document.createElement("div");
  const card = document.createElement("section");
  document.body.append(card, box);
  mount_outputs(
    v.ctx,
    card,
    mount_drawer(box, () => {}),
  );
});

describe("the outputs drawer", () => {
  it("lists every output with its icon, name and the current one ticked", async () => {
    await open(OUTS);
    expect(box.querySelector(".dhead")!.textContent).toBe("Sound outputs");
    expect(rows().map((r) => r.querySelector(".opick")!.textContent)).toEqual(["Speakers✓", "Headset", "Output"]);
    expect(rows().map((r) => r.querySelector<HTMLElement>(".opick")!.dataset.icon)).toEqual([
      "speaker",
      "headphones",
      "display",
    ]);
    expect(rows().map((r) => r.querySelector<HTMLInputElement>(".ovol")!.value)).toEqual(["50", "25", "0"]);
    expect(rows()[2]!.querySelector<HTMLInputElement>(".ovol")!.disabled).toBe(true);
    expect(output_icon("headphones")).toBe("headphones");
  });

  it("makes a picked output the default, and opens the sound settings when it cannot", async () => {
    await open(OUTS);
    v.answer("quick_sound_set", {});
    rows()[1]!.querySelector<HTMLButtonElement>(".opick")!.click();
    await v.settle();
    expect(v.calls.filter(([n]) => n === "quick_sound_set")).toEqual([["quick_sound_set", { id: "b" }]]);
    expect(v.names().filter((n) => n === "quick_outputs")).toHaveLength(2);
    v.answer("quick_sound_set", new Error("IPolicyConfig failed"));
    rows()[2]!.querySelector<HTMLButtonElement>(".opick")!.click();
    await v.settle();
    expect(v.calls.filter(([n]) => n === "launch")).toEqual([["launch", { path: "ms-settings:sound" }]]);
  });

  it.each([
    [new Error("outputs unreadable"), "Could not read outputs.Retry"],
    [[], "No output devices found"],
  ])("says what it has when the list is %s", async (answer, text) => {
    await open(answer);
    expect(box.querySelector(".dlist")!.textContent).toBe(text);
  });

  it("redraws on the outputs event only when ids, marks or names changed", async () => {
    await open(OUTS);
    const first = rows()[0];
    v.answer(
      "quick_outputs",
      OUTS.map((o) => ({ ...o, volume: 0.9 })),
    );
    v.emit("outputs", null);
    await v.settle();
    expect(rows()[0]).toBe(first);
    v.answer(
      "quick_outputs",
      OUTS.map((o) => ({ ...o, current: o.id === "b" })),
    );
    v.emit("outputs", null);
    await v.settle();
    expect(rows()[0]).not.toBe(first);
    expect(rows()[1]!.querySelector(".opick")!.textContent).toBe("Headset✓");
  });

  it("sends one volume per output at a time, then only the newest waiting level", async () => {
    await open(OUTS);
    const answers: Array<() => void> = [];
    v.answer("quick_output_volume", () => new Promise<boolean>((r) => answers.push(() => r(true))));
    const slider = rows()[0]!.querySelector<HTMLInputElement>(".ovol")!;
    for (const level of ["60", "70", "80"]) {
      slider.value = level;
      slider.dispatchEvent(new Event("input"));
    }
    const other = rows()[1]!.querySelector<HTMLInputElement>(".ovol")!;
    other.value = "10";
    other.dispatchEvent(new Event("input"));
    await v.settle();
    const sent = () => v.calls.filter(([n]) => n === "quick_output_volume").map(([, a]) => a);
    expect(sent()).toEqual([
      { id: "a", v: 0.6 },
      { id: "b", v: 0.1 },
    ]);
    answers[0]!();
    await v.settle();
    expect(sent()).toEqual([
      { id: "a", v: 0.6 },
      { id: "b", v: 0.1 },
      { id: "a", v: 0.8 },
    ]);
  });

  it("closes again from its button", async () => {
    await open(OUTS);
    expect(box.hidden).toBe(false);
    document.querySelector<HTMLButtonElement>(".moutbtn")!.click();
    expect(box.hidden).toBe(true);
  });
});
