import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { pack_map, pack_stats } from "./icon_pack";
import { OWN_TERMINAL_SVG, picture_address } from "./icon_pack";
import {
  type Painter,
  icon_shape_tone,
  needs_refit,
  pack_coverage,
  pack_icon,
  redraw_icons,
  restyle,
  set_painter,
  show_icon,
} from "./icon_looks";
import { type Pixels, make_pixels } from "./icon_restyle";

describe("icon pack", () => {
  it("merges three sets of 119, 85 and 232 keys into one lower-case map", () => {
    const stats = pack_stats();
    expect(stats.sets.map((s) => [s.name, s.keys])).toEqual([
      ["popular", 119],
      ["windows-classic", 85],
      ["windows-glass", 232],
    ]);
    const map = pack_map();
    expect(map.size).toBe(stats.keys);
    expect([...map.keys()].every((k) => k === k.toLowerCase())).toBe(true);
    expect([...map.values()].every((v) => v.startsWith("data:image/svg+xml,"))).toBe(true);
    expect(stats.drawings).toBeLessThan(stats.keys);
  });

  it("later sets replace earlier ones and every terminal is the program's own", () => {
    const map = pack_map();
    const own = picture_address(OWN_TERMINAL_SVG);
    for (const key of [
      "windowsterminal.exe",
      "wt.exe",
      "microsoft.windowsterminal_8wekyb3d8bbwe!app",
      "uwp:terminal",
    ]) {
      expect(map.get(key)).toBe(own);
    }
    // notepad.exe is in the older and the newer Windows set: the newer glass picture wins.
    expect(decodeURIComponent(map.get("notepad.exe")!)).toContain('rx="64"');
    expect(decodeURIComponent(map.get("regedit.exe")!)).toContain('rx="24"');
  });

  it.each([
    [{ exe: "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" }, "chrome.exe"],
    [
      { aumid: "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", exe: "" },
      "microsoft.windowscalculator_8wekyb3d8bbwe!app",
    ],
    [{ path: "C:\\Users\\me\\Desktop\\Google Docs.lnk", exe: "" }, "google docs.lnk"],
    [{ name: "Google Docs (2)", path: "https://docs" }, "google docs.lnk"],
    [{ name: "Unknown Tool", exe: "tool.exe" }, undefined],
  ])("pack_icon %o", (app, key) => {
    const map = pack_map();
    expect(pack_icon(map, app)).toBe(key === undefined ? undefined : map.get(key));
  });

  it("coverage and the refit list", () => {
    const apps = [{ exe: "chrome.exe" }, { exe: "nothing.exe" }, { name: "Slack" }];
    expect(pack_coverage(pack_map(), apps)).toBe(2);
    expect(needs_refit({ exe: "D:\\Cavalry\\Cavalry.exe" })).toBe(true);
    expect(needs_refit({ aumid: "co.scenegroup.cavalry" })).toBe(true);
    expect(needs_refit({ name: "Cavalry (1)" })).toBe(true);
    expect(needs_refit({ exe: "blender.exe" })).toBe(false);
  });

  it.each([
    ["square", undefined, { shape: "square", tone: "colour" }],
    ["mono", undefined, { shape: "original", tone: "mono" }],
    ["tinted", "colour", { shape: "original", tone: "colour" }],
    ["plate", "tinted", { shape: "plate", tone: "tinted" }],
    ["huge", "loud", { shape: "original", tone: "colour" }],
  ])("icon_shape_tone(%s, %s)", (shape, tone, out) => expect(icon_shape_tone(shape, tone)).toEqual(out));
});

// A painter over synthetic pictures: "full:<colour>" is a full square tile, "round:<colour>" a
// disc; encoded pictures name their look and the colour of their centre pixel.
function fake_painter() {
  const loads: string[] = [];
  const gates = new Map<string, () => void>();
  const painter: Painter = {
    async load(src) {
      loads.push(src);
      if (src.startsWith("bad:")) throw new Error("cannot decode");
      if (src.startsWith("slow:")) await new Promise<void>((r) => gates.set(src, r));
      const [kind, hex] = src.replace(/^slow:/, "").split(":");
      const v = parseInt(hex ?? "808080", 16);
      const rgba = [(v >> 16) & 255, (v >> 8) & 255, v & 255, 255];
      const img: Pixels = make_pixels(32, 32);
      for (let y = 0; y < 32; y++) {
        for (let x = 0; x < 32; x++) {
          if (kind === "round" && (x - 15.5) ** 2 + (y - 15.5) ** 2 > 14 ** 2) continue;
          img.data.set(rgba, (y * 32 + x) * 4);
        }
      }
      return img;
    },
    async encode(p) {
      const k = (48 * p.width + 48) * 4;
      return `png:${p.data[k]},${p.data[k + 1]},${p.data[k + 2]},${p.data[k + 3]};corner=${p.data[3]}`;
    },
  };
  return { painter, loads, open: (src: string) => gates.get(src)?.() };
}

describe("show_icon and redraw_icons", () => {
  let fake: ReturnType<typeof fake_painter>;
  const root = document.documentElement;
  const button = () => {
    const holder = document.createElement("div");
    holder.className = "icon";
    const img = document.createElement("img");
    holder.append(img);
    document.body.append(holder);
    return img;
  };
  const look = (icons: string, itone = "", pack = "on", accent = "#3b4cca") => {
    root.dataset.icons = icons;
    root.dataset.itone = itone;
    root.dataset.pack = pack;
    root.style.setProperty("--accent", accent);
  };

  beforeEach(() => {
    fake = fake_painter();
    set_painter(fake.painter);
  });
  afterEach(() => {
    document.body.replaceChildren();
  });

  it("with the pack on, chrome shows the pack picture as it is, whatever the shape", async () => {
    look("square");
    const img = button();
    await show_icon(img, "full:ff0000", { exe: "chrome.exe" });
    expect(img.getAttribute("src")).toBe(pack_map().get("chrome.exe"));
    expect(img.parentElement!.classList.contains("packed")).toBe(true);
    expect(fake.loads).toEqual([]);
  });

  it("with the pack off, or for the program's own icon, the app picture is restyled", async () => {
    look("square", "", "off");
    const img = button();
    await show_icon(img, "full:ff0000", { exe: "chrome.exe" });
    expect(img.getAttribute("src")).toBe("png:255,0,0,255;corner=255");
    expect(img.parentElement!.classList.contains("packed")).toBe(false);
    expect(img.parentElement!.classList.contains("sq")).toBe(true);

    look("square");
    const own = button();
    await show_icon(own, "round:00ff00", { exe: "chrome.exe" }, true);
    expect(own.getAttribute("src")).toBe("png:0,255,0,255;corner=0");
    expect(own.parentElement!.classList.contains("sq")).toBe(false);
  });

  it("original colour icons are shown directly; mono icons are recoloured", async () => {
    look("original", "", "off");
    const img = button();
    await show_icon(img, "round:123456", { exe: "x.exe" });
    expect(img.getAttribute("src")).toBe("round:123456");
    look("mono", "", "off");
    await show_icon(img, "round:123456", { exe: "x.exe" });
    expect(img.getAttribute("src")).toMatch(/^png:(\d+),\1,\1,255/);
  });

  it("refit apps are marked packed and restyled while the pack is on", async () => {
    look("original");
    const img = button();
    await show_icon(img, "full:101010", { exe: "cavalry.exe" });
    expect(img.parentElement!.classList.contains("packed")).toBe(true);
    expect(fake.loads).toEqual(["full:101010"]);
  });

  it("a newer request wins over an older one that finishes later", async () => {
    look("plate", "", "off");
    const img = button();
    const first = show_icon(img, "slow:full:ff0000", { exe: "a.exe" });
    await show_icon(img, "full:0000ff", { exe: "b.exe" });
    fake.open("slow:full:ff0000");
    await first;
    expect(img.getAttribute("src")).toBe("png:0,0,255,255;corner=255");
  });

  it("a picture that fails to load is shown unchanged", async () => {
    look("square", "", "off");
    const img = button();
    await show_icon(img, "bad:x", { exe: "a.exe" });
    expect(img.getAttribute("src")).toBe("bad:x");
  });

  it("equal restyles share one job", async () => {
    const [a, b] = await Promise.all([
      restyle("full:ff00ff", "plate", "mono", "#000000"),
      restyle("full:ff00ff", "plate", "mono", "#ffffff"),
    ]);
    expect(a).toEqual(b);
    expect(fake.loads).toEqual(["full:ff00ff"]);
    await restyle("full:ff00ff", "plate", "tinted", "#000000");
    await restyle("full:ff00ff", "plate", "tinted", "#ff0000");
    expect(fake.loads).toHaveLength(3);
  });

  it("redraws only when the look changed; the accent counts only for tinted", async () => {
    look("plate", "mono", "off", "#ff0000");
    const img = button();
    await show_icon(img, "full:808080", { exe: "a.exe" });
    await redraw_icons();
    const count = () => fake.loads.length;
    const before = count();

    look("plate", "mono", "off", "#00ff00");
    await redraw_icons();
    expect(count()).toBe(before);

    look("plate", "tinted", "off", "#00ff00");
    await redraw_icons();
    const tinted = img.getAttribute("src")!;
    expect(count()).toBe(before + 1);

    look("plate", "tinted", "off", "#0000ff");
    await redraw_icons();
    expect(count()).toBe(before + 2);
    expect(img.getAttribute("src")).not.toBe(tinted);

    // Elements outside an .icon holder are not redrawn.
    const loose = document.createElement("img");
    document.body.append(loose);
    await show_icon(loose, "full:111111", { exe: "c.exe" });
    const n = count();
    look("square", "tinted", "off", "#0000ff");
    await redraw_icons();
    expect(fake.loads.slice(n)).toEqual(["full:808080"]);
  });
});
