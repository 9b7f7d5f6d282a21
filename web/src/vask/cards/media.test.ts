import { describe, expect, it } from "vitest";
import { ClosedItems } from "../closed_items";
import { fake_vask } from "../test_context";
import { mount_media } from "./media";

const PLAYING = {
  title: "Blue Hour",
  artist: "Kestrel",
  app: "Player",
  id: "Player.exe",
  playing: true,
  position: 60,
  duration: 200,
  sources: [
    { id: "Player.exe", name: "Player", playing: true },
    { id: "Radio!App", name: "Radio", playing: false },
  ],
  shuffle: null,
  repeat: "list",
  seek: true,
  prev: true,
  next: false,
  toggle: true,
};

function setup(answers: Record<string, unknown> = {}) {
  const v = fake_vask({
    config: {
      topWidgets: [
        { id: "clock", size: "compact" },
        { id: "media", size: "compact" },
      ],
    },
  });
  for (const [k, a] of Object.entries(answers)) v.answer(k, a);
  const card = document.createElement("section");
  card.append(document.createElement("div"));
  card.firstElementChild!.className = "cbody";
  const chips = document.createElement("div");
  const strip = document.createElement("span");
  const items = new ClosedItems(strip);
  items.apply(v.config);
  const media = mount_media(v.ctx, card, chips, items);
  const q = <T extends HTMLElement>(s: string) => card.querySelector<T>(s)!;
  return { v, card, chips, strip, q, media };
}

describe("the media card", () => {
  it("shows the playing track with its art, source, transport and a position that advances", async () => {
    const { v, card, chips, strip, q, media } = setup({
      media_state: PLAYING,
      media_art: new Uint8Array([1, 2, 3]).buffer,
    });
    v.open = true;
    media.on_open!();
    await v.settle();
    expect([q(".mtitle").textContent, q(".martist").textContent, q(".msrc").textContent]).toEqual([
      "Blue Hour",
      "Kestrel",
      "Player",
    ]);
    expect(q(".msrc").title).toBe("Playing in Player. Click for 1 more.");
    // On the artist's line, where it has room, not squeezed beside the transport buttons.
    expect(q(".msrc").parentElement).toBe(q(".martist").parentElement);
    expect(q<HTMLImageElement>(".mart").hidden).toBe(false);
    expect(q(".mplay").getAttribute("aria-label")).toBe("Pause");
    expect(q<HTMLButtonElement>(".mnext").disabled).toBe(true);
    expect([q(".mshuf").hidden, q(".mrep").getAttribute("aria-label")]).toEqual([true, "Repeat all"]);
    expect(q(".mtime").textContent).toBe("1:00 / 3:20");
    await v.advance(3000);
    expect(q(".mtime").textContent).toBe("1:03 / 3:20");
    // The words in their own box, which ends them in an ellipsis inside the chip.
    expect(chips.querySelector<HTMLElement>(".playing .np-text")?.textContent).toBe("Blue Hour · Kestrel");
    expect(strip.querySelector('[data-item="media"]')?.textContent).toBe("Blue Hour · Kestrel");
    expect(card.dataset.face).toBe("live");
  });

  it("keeps the position still while the panel is closed and shows where the track is when it opens", async () => {
    const { v, q, media } = setup({ media_state: PLAYING });
    await v.settle();
    expect(q(".mtime").textContent).toBe("1:00 / 3:20");
    await v.advance(5000);
    expect(q(".mtime").textContent).toBe("1:00 / 3:20");
    v.open = true;
    media.on_open!();
    expect(q(".mtime").textContent).toBe("1:05 / 3:20");
    await v.advance(2000);
    expect(q(".mtime").textContent).toBe("1:07 / 3:20");
    v.open = false;
    media.on_close!();
    await v.advance(3000);
    expect(q(".mtime").textContent).toBe("1:07 / 3:20");
  });

  it("seeks with the arrow keys, asks the state again after a control, and says when the player did not respond", async () => {
    const { v, q } = setup({ media_state: PLAYING, media_control: false, media_seek: true });
    await v.settle();
    q(".mbar").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
    await v.settle();
    expect(v.calls.find((c) => c[0] === "media_seek")?.[1]).toEqual({ id: "Player.exe", secs: 65 });
    expect(q(".mtime").textContent).toBe("1:05 / 3:20");
    q<HTMLButtonElement>(".mplay").click();
    await v.settle();
    expect(v.calls.find((c) => c[0] === "media_control")?.[1]).toEqual({ action: "playPause" });
    expect(v.said).toContain("Player did not respond");
    const before = v.names().filter((n) => n === "media_state").length;
    await v.advance(250);
    expect(v.names().filter((n) => n === "media_state").length).toBe(before + 2);
  });

  it("moves the bar when the player's position changes and nothing else does", async () => {
    const { v, q } = setup({ media_state: { ...PLAYING, playing: false } });
    await v.settle();
    expect(q(".mbar").getAttribute("aria-valuenow")).toBe("60");
    v.emit("media", { ...PLAYING, playing: false, position: 150 });
    expect(q(".mbar").getAttribute("aria-valuenow")).toBe("150");
  });

  it("redraws only the bar when the player repeats its state, and the whole card when anything else changes", async () => {
    const { v, q } = setup({ media_state: PLAYING });
    await v.settle();
    const drawn = q(".mplay").firstElementChild;
    v.emit("media", { ...PLAYING, position: 80 });
    expect(q(".mplay").firstElementChild).toBe(drawn);
    expect(q(".mbar").getAttribute("aria-valuenow")).toBe("80");
    for (const change of [{ playing: false }, { title: "Other Song" }, { sources: [] }, { next: true }]) {
      const before = q(".mplay").firstElementChild;
      v.emit("media", { ...PLAYING, ...change });
      expect(q(".mplay").firstElementChild, JSON.stringify(change)).not.toBe(before);
    }
    expect([q(".mtitle").textContent, q<HTMLButtonElement>(".mnext").disabled]).toEqual(["Blue Hour", false]);
  });

  it("shows the kept track while nothing plays, opens its player and forgets it", async () => {
    const last = { title: "Old Song", artist: "", app: "Radio", id: "Radio!App" };
    const { v, card, chips, q } = setup({ media_state: null, media_last: last, media_last_art: new Error("no art") });
    await v.settle();
    expect(card.dataset.face).toBe("gone");
    expect([q(".mtitle").textContent, q(".msrc").textContent, q(".mgone").hidden]).toEqual([
      "Old Song",
      "Last: Radio",
      false,
    ]);
    expect(q<HTMLImageElement>(".mart").hidden).toBe(true);
    expect(chips.querySelector<HTMLElement>(".playing")?.hidden).toBe(true);
    q<HTMLButtonElement>(".mopen").click();
    expect(v.calls.find((c) => c[0] === "launch")?.[1]).toEqual({ path: "shell:AppsFolder\\Radio!App" });
    q<HTMLButtonElement>(".mforget").click();
    expect(v.names()).toContain("media_forget");
    expect(card.querySelector(".cbody")?.textContent).toBe("Nothing playing");
  });
});
