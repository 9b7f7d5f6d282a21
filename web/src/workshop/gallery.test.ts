import { describe, expect, it } from "vitest";
import { look_signature, studio_design, view_cache_part } from "./gallery_design";
import {
  KEY_PREFIX,
  MAX_BYTES,
  MemoryStore,
  PicCache,
  box_size,
  cache_key,
  read_sizes,
  write_size,
  type PicRecord,
  type Picture,
} from "./gallery_cache";
import { crop_of } from "./gallery_studio";
import { gallery_design, set_studio_design } from "./gallery";
import { gallery_views, is_on, stacks_of } from "./vask_rules";
import type { Design } from "./step_api";

const views = gallery_views();
const view = (key: string) => views.find((v) => v.key === key)!;

const working: Design = {
  style: "white",
  topStyle: "black",
  clock24: true,
  main: ["app"],
  taskbarApps: ["x"],
  topStacks: { left: "todayw" },
  weatherCity: "Oslo",
  CITYNAME: "x",
  apiToken: "t",
  TOKENS: 1,
  calLink: "https://cal",
  tradingKey: "k",
  mySecret: 1,
  userMail: "a@b",
  noteText: "n",
  alarms: [],
  off: ["t-focus"],
  on: [],
  top: false,
  focus: false,
  topWidgets: [
    { id: "clock", size: "compact" },
    { id: "clock", size: "large" },
  ],
};

describe("studio designs", () => {
  it("never carry personal or dock keys, in any letter case, and always show the view", () => {
    for (const v of views) {
      const d = studio_design(working, v);
      for (const k of Object.keys(d))
        expect(k, v.key).toMatch(/^(style|topStyle|clock24|off|on|top|focus|topWidgets|topSides)$/);
      expect(d, v.key).toMatchObject({ focus: true, off: [], on: ["t-timer"], top: true });
      expect(is_on(d, v), v.key).toBe(true);
    }
  });

  it("makes room in a full card for a layer view, and drops the other chips (microphone, playing too) for a chip", () => {
    const full: Design = {
      topWidgets: [
        { id: "clock", size: "large" },
        ...["meet", "tasks", "timer"].map((id) => ({ id, size: "large", view: "list" })),
        { id: "media", size: "large", view: "card" },
        { id: "mic", size: "large" },
        { id: "media", size: "compact", view: "chip" },
        { id: "vol", size: "large" },
        { id: "alarm", size: "large", view: "chip" },
        { id: "reset", size: "large", view: "tile" },
      ],
    };
    const d = studio_design(full, view("pad/large/list"));
    const st = stacks_of(d);
    expect(st.right).toContain("pad");
    expect(st.right.length).toBeLessThanOrEqual(4);
    const chip = studio_design(full, view("weather/large/chip"));
    expect(is_on(chip, view("mic/large/chip"))).toBe(false);
    expect(is_on(chip, view("media/compact/chip"))).toBe(false);
    // The page cuts chips its header has no room for: only the clock stays beside the chip.
    expect(is_on(chip, view("vol/large/"))).toBe(false);
    expect(is_on(chip, view("alarm/large/chip"))).toBe(false);
    expect(is_on(chip, view("reset/large/tile"))).toBe(false);
    expect(is_on(chip, view("clock/large/time"))).toBe(true);
    expect(view_cache_part(full, view("pad/large/list"))).toMatch(/^pad\/large\/list\|right:/);
  });

  it("reach a studio frame only through its number", () => {
    set_studio_design(3, { topStyle: "paper" });
    expect(gallery_design("3")).toEqual({ topStyle: "paper" });
    expect(gallery_design("4")).toBeNull();
    expect(gallery_design(null)).toBeNull();
    set_studio_design(3, null);
    expect(gallery_design("3")).toBeNull();
  });
});

describe("look signature", () => {
  it.each([
    ["topStyle", "paper", true],
    ["style", "midnight", true],
    ["accentPick", "#d10f3f", true],
    ["clock24", false, true],
    ["panelSize", "l", true],
    ["iconTone", "mono", true],
    ["main", ["other"], false],
    ["taskbarApps", ["y"], false],
    ["topWidgets", [], false],
  ] as const)("changing %s redraws: %s", (key, value, redraws) => {
    expect(look_signature({ ...working, [key]: value }) !== look_signature(working)).toBe(redraws);
  });
});

const pic = (chars: number): Picture => ({ html: "x".repeat(chars), sw: 1000, sh: 520, w: 10, h: 10, x: 0, y: 0 });
const rec = (k: string, t: number, chars = 10): PicRecord => ({ k: `${KEY_PREFIX}|${k}`, t, pic: pic(chars) });

describe("picture cache", () => {
  it("deletes other prefixes and malformed records when it opens", async () => {
    const store = new MemoryStore();
    await store.put(rec("a", 1));
    await store.put({ k: "old|a", t: 1, pic: pic(1) });
    await store.put({ k: `${KEY_PREFIX}x|a`, t: 1, pic: pic(1) });
    await store.put({ k: `${KEY_PREFIX}|bad`, t: 1, pic: { html: 1 } as unknown as Picture });
    const cache = await PicCache.open(store);
    expect([...store.records.keys()]).toEqual([`${KEY_PREFIX}|a`]);
    expect(cache.get(`${KEY_PREFIX}|a`)).toEqual(pic(10));
  });

  it("keeps at most 200 records, dropping the oldest", async () => {
    const store = new MemoryStore();
    for (let t = 0; t < 205; t++) await store.put(rec(String(t), 1000 - t));
    const cache = await PicCache.open(store);
    expect(cache.size).toBe(200);
    expect(store.records.size).toBe(200);
    // The five oldest (largest t index, smallest time) went first.
    for (let t = 200; t < 205; t++) expect(store.records.has(`${KEY_PREFIX}|${t}`)).toBe(false);
    let now = 5000;
    await cache.put(cache_key("sig", "new"), pic(1), () => now++);
    expect(store.records.has(`${KEY_PREFIX}|199`)).toBe(false);
    expect(store.records.has(`${KEY_PREFIX}|sig|new`)).toBe(true);
  });

  it("keeps at most 8 MiB counting two bytes a character, dropping the oldest", async () => {
    const store = new MemoryStore();
    const cache = await PicCache.open(store);
    const quarter = MAX_BYTES / 2 / 4; // a quarter of the limit, in characters
    let now = 0;
    for (const k of ["a", "b", "c", "d"]) await cache.put(k, pic(quarter), () => ++now);
    expect(cache.total_bytes).toBe(MAX_BYTES);
    await cache.put("e", pic(1), () => ++now);
    expect(cache.keys().sort()).toEqual(["b", "c", "d", "e"]);
    expect([...store.records.keys()].sort()).toEqual(["b", "c", "d", "e"]);
  });

  it("is not used when its store fails", async () => {
    const broken = {
      all: () => Promise.reject(new Error("no")),
      put: () => Promise.reject(new Error("no")),
      remove: () => Promise.reject(new Error("no")),
    };
    const cache = await PicCache.open(broken);
    await cache.put("k", pic(1));
    expect(cache.get("k")).toEqual(pic(1));
  });
});

describe("picture boxes", () => {
  it("keep the last picture's size, else their place's default", () => {
    const mem = new Map<string, string>();
    const storage = {
      getItem: (k: string) => mem.get(k) ?? null,
      setItem: (k: string, v: string) => void mem.set(k, v),
    };
    expect(box_size(read_sizes(storage), "a", "strip")).toEqual([150, 28]);
    expect(box_size({}, "a", "stack")).toEqual([316, 150]);
    expect(box_size({}, "a", "other")).toEqual([120, 40]);
    write_size(storage, "a", 80.4, 30.6);
    expect(box_size(read_sizes(storage), "a", "strip")).toEqual([80, 31]);
    mem.set("velmoth.galSizes", '{"a":[1,"x"],"b":[5,6]}');
    expect(read_sizes(storage)).toEqual({ b: [5, 6] });
  });

  it.each([
    ["strip", false, { left: 92, top: 10, width: 116, height: 20 }],
    ["chip", false, { left: 92, top: 8, width: 116, height: 24 }],
    ["stack", true, { left: 98, top: 8, width: 104, height: 24 }],
    ["tile", false, { left: 92, top: 2, width: 116, height: 36 }],
  ] as const)("crop a %s view around its boxes", (place, layer, want) => {
    const boxes = [
      { left: 100, top: 10, width: 40, height: 20 },
      { left: 150, top: 10, width: 50, height: 20 },
    ];
    expect(crop_of(boxes, place, layer)).toEqual(want);
  });
});
