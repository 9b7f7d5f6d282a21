// The Device batteries card, tile and closed item: which devices show and in what order, the
// kinds by name, the labels, the "+N more" list in the drawer, what the card says without
// devices, and when it reads.
import { beforeEach, describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { card_devices, device_kind, mount_device_batteries, row_label } from "./device_batteries";
import { mount_drawer } from "./drawer";
import { fake_vask, type FakeVask } from "./test_context";

const dev = (name: string, battery: number | null, connected = true) => ({ name, connected, battery });
const LIST_VIEW = { topWidgets: [{ id: "devbat", size: "large", view: "list" }] };

describe("device kinds", () => {
  it.each([
    ["Xbox Wireless Controller", "controller"],
    ["Joy-Con (L)", "controller"],
    ["Keychron K2", "keyboard"],
    ["Logi K380", "keyboard"],
    ["Magic Keys", "keyboard"],
    ["MX Master 3S", "mouse"],
    ["MX Ergo", "mouse"],
    ["WH-1000XM4", "headphones"],
    ["Galaxy Buds2", "other"],
    ["Galaxy Buds", "headphones"],
    ["Bose QC Earbuds", "headphones"],
    ["Bosero", "other"],
    ["Keyes Speaker", "other"],
  ])("%s is %s", (name, kind) => {
    expect(device_kind(name)).toBe(kind);
  });
});

describe("the card's devices", () => {
  it("shows connected named devices, levels first and lowest first, then by name", () => {
    const rows = card_devices([
      dev("Pen", null),
      dev("   ", 10),
      dev("Headset", 64.6),
      dev("Gone", 5, false),
      dev("Mouse", 12),
      dev("Controller", 150),
      dev("Buds", -1),
      dev("Alpha", null),
    ]);
    expect(rows.map((r) => [r.name, r.level])).toEqual([
      ["Mouse", 12],
      ["Headset", 65],
      ["Controller", 100],
      ["Alpha", null],
      ["Buds", null],
      ["Pen", null],
    ]);
    expect(rows.map(row_label).slice(0, 2)).toEqual(["Mouse, 12 percent, low", "Headset, 65 percent"]);
    expect(row_label(rows[3]!)).toBe("Alpha, no level");
  });
});

describe("the Device batteries card", () => {
  let v: FakeVask;
  let tiles: HTMLElement;
  let drawer_box: HTMLElement;
  let strip: HTMLElement;

  function mount(config: Record<string, unknown>, answer: unknown) {
    v = fake_vask({ config });
    v.answer("devbat_list", answer);
    document.body.replaceChildren();
    tiles = document.createElement("div");
    drawer_box = document.createElement("div");
    strip = document.createElement("div");
    document.body.append(tiles, drawer_box, strip);
    const items = new ClosedItems(strip);
    const m = mount_device_batteries(
      v.ctx,
      tiles,
      items,
      mount_drawer(drawer_box, () => {}),
    );
    items.apply(v.config);
    m.on_config?.(v.config);
    return m;
  }
  const card = () => tiles.querySelector<HTMLElement>(".devbat-card")!;
  const reads = () => v.names().filter((n) => n === "devbat_list").length;

  beforeEach(() => localStorage.clear());

  it("shows three rows and opens every device from +N more", async () => {
    const devs = ["A", "B", "C", "D", "E"].map((n, i) => dev(`Headset ${n}`, 50 + i));
    mount(LIST_VIEW, { status: "ok", devs });
    await v.settle();
    expect(card().hidden).toBe(false);
    expect([...card().querySelectorAll(".dname")].map((e) => e.textContent)).toEqual([
      "Headset A",
      "Headset B",
      "Headset C",
    ]);
    const more = card().querySelector<HTMLButtonElement>(".dmore")!;
    expect([more.textContent, more.title, more.getAttribute("aria-label")]).toEqual([
      "+2 more",
      "Show every device",
      "Show all 5 devices",
    ]);
    more.click();
    expect(drawer_box.querySelector(".dhead")!.textContent).toBe("Device batteries");
    expect(drawer_box.querySelectorAll(".drow")).toHaveLength(5);
  });

  it("shows four rows without a button", async () => {
    mount(LIST_VIEW, { status: "ok", devs: ["A", "B", "C", "D"].map((n) => dev(n, null)) });
    await v.settle();
    expect(card().querySelectorAll(".drow")).toHaveLength(4);
    expect(card().querySelector(".dmore")).toBeNull();
    expect(card().querySelector(".dlevel")!.textContent).toBe("no level");
  });

  it.each([
    [{ status: "off", devs: [] }, "Bluetooth is off"],
    [{ status: "none", devs: [] }, "No Bluetooth on this PC"],
    [{ status: "ok", devs: [dev("Pen", 40, false)] }, "No connected devices"],
    [new Error("not built yet"), "No connected devices"],
  ])("says so without devices (%o)", async (answer, text) => {
    mount(LIST_VIEW, answer);
    await v.settle();
    expect(card().textContent).toBe(`Device batteries${text}`);
  });

  it("puts the first device with a level on the tile and the closed face", async () => {
    mount(
      {
        topWidgets: [
          { id: "devbat", size: "large", view: "tile" },
          { id: "devbat", size: "compact", view: "" },
        ],
      },
      { status: "ok", devs: [dev("Pen", null), dev("Headset", 15), dev("Mouse", 80)] },
    );
    await v.settle();
    const tile = tiles.querySelector<HTMLElement>(".devbat")!;
    expect(card().hidden).toBe(true);
    expect([tile.hidden, tile.querySelector(".tval")!.textContent, tile.dataset.low]).toEqual([false, "15%", "true"]);
    expect(strip.querySelector('[data-item="devbat"]')!.textContent).toBe("Headset 15%");
  });

  it("reads while placed: every 5 minutes, on opening after a minute, never twice at once", async () => {
    const m = mount(LIST_VIEW, { status: "ok", devs: [] });
    m.read();
    await v.settle();
    expect(reads()).toBe(1);
    m.on_open?.();
    expect(reads()).toBe(1);
    await v.advance(60_000);
    m.on_open?.();
    await v.settle();
    expect(reads()).toBe(2);
    await v.advance(5 * 60_000);
    expect(reads()).toBe(3);

    mount({ topWidgets: [] }, { status: "ok", devs: [] });
    await v.advance(10 * 60_000);
    expect(reads()).toBe(0);
  });
});
