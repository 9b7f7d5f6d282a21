import { afterEach, describe, expect, it } from "vitest";
import type { MediaFacilities } from "./recorder";
import { mount_recorder, peaks_of, type MicDevice, type PlayFacilities } from "./recorder_card";
import { FakeRecorder, fake_vask, type FakeVask } from "./test_context";

const stream = () => ({ getTracks: () => [], getAudioTracks: () => [] }) as unknown as MediaStream;
const REC = [
  { id: "rec", size: "large", view: "chip" },
  { id: "rec", size: "large", view: "tile" },
  { id: "rec", size: "large", view: "list" },
];

interface Setup {
  config?: Record<string, unknown>;
  main?: boolean;
  open?: (device: string) => Promise<MediaStream>;
  devices?: MicDevice[];
}

function setup(o: Setup = {}) {
  const v: FakeVask = fake_vask({ config: { topWidgets: REC, ...o.config }, main: o.main ?? true });
  v.answer("rec_begin", "Note 2026-11-16 12.15.webm");
  v.answer("rec_finish", { name: "Note 2026-11-16 12.15.webm", bytes: 6 });
  v.answer("rec_partials", 0);
  v.answer("rec_read", () => new Uint8Array([1, 2, 3, 4, 5, 6]).buffer);
  const media: MediaFacilities = {
    supported: (m) => m === "audio/webm;codecs=opus",
    open: o.open ?? (async () => stream()),
    recorder: () => new FakeRecorder(),
  };
  const played: string[] = [];
  const changed: Array<() => void> = [];
  const play: PlayFacilities = {
    audio(_bytes, mime) {
      played.push(mime);
      const a = document.createElement("audio");
      a.play = async () => void a.dispatchEvent(new Event("play"));
      a.pause = () => void a.dispatchEvent(new Event("pause"));
      return { el: a, release: () => {} };
    },
    decode: async () => new Float32Array([0.1, -0.5, 0.2]),
    meter: () => null,
    devices: async () => o.devices ?? [],
    on_devices_changed: (l) => void changed.push(l),
  };
  const body = document.body.appendChild(document.createElement("div"));
  const chips = document.createElement("div");
  const tiles = document.createElement("div");
  let shown = false;
  let rereads = 0;
  const broadcasts: Array<[string, unknown]> = [];
  const card = mount_recorder(v.ctx, {
    chips,
    tiles,
    panel_open: () => true,
    card_shown: () => shown,
    show_card: () => {
      shown = true;
      card.open_card(body);
    },
    reread_sound: () => rereads++,
    broadcast: (n, p) => void broadcasts.push([n, p]),
    media,
    play,
    wall: () => v.ctx.now(),
  });
  card.on_config?.(v.ctx.config());
  const q = (root: HTMLElement, label: string) => {
    const b = root.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]:not([hidden])`);
    if (!b) throw new Error(`no button "${label}"`);
    return b;
  };
  return {
    v,
    card,
    body,
    chips,
    tiles,
    played,
    broadcasts,
    /** The web view says a device came or went. */
    devices_changed: () => changed.forEach((l) => l()),
    rereads: () => rereads,
    open: () => {
      shown = true;
      card.open_card(body);
    },
    status: () => body.querySelector(".rstatus")?.textContent,
    button: (label: string) => q(body, label),
    chip: (label: string) => q(chips, label),
    tile: () => tiles.querySelector<HTMLButtonElement>(".rectile")!,
  };
}

afterEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
});

describe("the recorder card", () => {
  it("records, pauses, saves and plays the note back, in the card, chip, tile and capsule", async () => {
    const t = setup();
    t.open();
    await t.v.settle();
    expect(t.status()).toBe("Ready");
    expect(t.button("Stop and save").disabled).toBe(true);

    t.button("Start recording").click();
    await t.v.settle();
    expect(t.status()).toBe("Recording, up to 60 min");
    expect(t.broadcasts.at(-1)).toEqual(["top-rec", expect.objectContaining({ st: "recording" })]);
    expect(t.v.held.get("rec")).toMatchObject({ glyph: "rec", text: "0:00" });
    await t.v.advance(2000);
    expect(t.v.held.get("rec")?.text).toBe("0:02");
    expect(t.chip("Open voice notes").textContent).toBe("0:02");
    expect(t.tile().getAttribute("aria-label")).toBe("Voice note: recording. Open");

    t.chip("Pause recording").click();
    expect(t.status()).toBe("Paused");
    expect(t.v.held.get("rec")?.glyph).toBe("recp");
    t.button("Resume recording").click();
    await t.v.advance(1000);

    t.button("Stop and save").click();
    await t.v.settle();
    expect(t.status()).toBe("Saved: Note 2026-11-16 12.15");
    expect(t.v.held.has("rec")).toBe(false);
    expect(t.v.said.at(-1)).toBe("Saved: Note 2026-11-16 12.15, 3 s");
    expect(t.v.config.recLast).toEqual({ name: "Note 2026-11-16 12.15.webm", secs: 3 });
    expect(t.tile().querySelector(".tval")?.textContent).toBe("Note 2026-11-16 12.15");
    // The visible card loads the saved note for its waveform, without playing it.
    expect(t.v.calls.filter((c) => c[0] === "rec_read")).toEqual([
      ["rec_read", { name: "Note 2026-11-16 12.15.webm" }],
    ]);
    expect(t.played).toEqual(["audio/webm"]);
    t.button("Play the note").click();
    await t.v.settle();
    t.button("Pause playback").click();
    t.button("Show in folder").click();
    expect(t.v.calls.at(-1)).toEqual(["rec_show", { name: "Note 2026-11-16 12.15.webm" }]);

    t.button("New note").click();
    expect(t.status()).toBe("Ready");
    expect(t.v.names().filter((n) => n === "rec_chunk")).toEqual([]);
  });

  it.each([
    ["NotFoundError", "No microphone was found.", false],
    ["NotAllowedError", "Windows is blocking the microphone for Larkspan.", true],
    ["NotReadableError", "The microphone is in use by another app.", false],
  ])("a start failing with %s shows its line and leaves no note", async (name, line, blocked) => {
    const t = setup({
      open: async () => {
        throw Object.assign(new Error("no"), { name });
      },
    });
    t.open();
    t.button("Start recording").click();
    await t.v.settle();
    expect(t.status()).toBe(line);
    expect(t.v.names()).toContain("rec_abort");
    expect(t.body.querySelector(".rright")?.hasAttribute("hidden")).toBe(blocked);
    if (blocked) {
      t.button("Windows settings").click();
      expect(t.v.calls.at(-1)).toEqual(["launch", { path: "ms-settings:privacy-microphone" }]);
    } else expect(t.button("Stop and save").disabled).toBe(true);
    expect(t.button("Start recording").disabled).toBe(false);
  });

  it("offers the unfinished notes and keeps them as the last note", async () => {
    const t = setup();
    t.v.answer("rec_partials", 2);
    t.v.answer("rec_recover", () => {
      t.v.answer("rec_partials", 0);
      return ["Note A.m4a", "Note B.webm"];
    });
    const again = mount_recorder(t.v.ctx, {
      chips: document.createElement("div"),
      tiles: document.createElement("div"),
      panel_open: () => true,
      card_shown: () => false,
      show_card: () => {},
      reread_sound: () => {},
      broadcast: () => {},
      play: { audio: () => ({}) as never, decode: async () => null, meter: () => null, devices: async () => [] },
    });
    const body = document.createElement("div");
    again.open_card(body);
    await t.v.settle();
    expect(body.querySelector(".rstatus")?.textContent).toBe("Unfinished note found");
    body.querySelector<HTMLButtonElement>('.rleft[aria-label="Microphone and folder"]')!.click();
    const entry = body.querySelector<HTMLButtonElement>('.rmitem[aria-label="Keep the unfinished note"]')!;
    expect(entry.hidden).toBe(false);
    entry.click();
    await t.v.settle();
    expect(body.querySelector(".rmenu")?.hasAttribute("hidden")).toBe(true);
    expect(body.querySelector(".rstatus")?.textContent).toBe("Recovered. Saved: Note B");
    expect(t.v.config.recLast).toEqual({ name: "Note B.webm", secs: 0 });
  });

  it("in another vask window draws the main window's state and sends its presses there", async () => {
    const t = setup({ main: false });
    expect(t.v.sent).toEqual([["top", "top-rec-hello", null]]);
    t.open();
    t.v.emit("top-rec", { st: "recording", acc: 5000, t0: t.v.ctx.now() - 2000, name: "Note x.webm" });
    expect(t.status()).toBe("Recording, up to 60 min");
    expect(t.chip("Open voice notes").textContent).toBe("0:07");
    t.button("Stop and save").click();
    expect(t.v.sent.at(-1)).toEqual(["top", "top-rec-cmd", { c: "stop" }]);
    expect(t.v.names()).not.toContain("rec_begin");
    t.v.emit("top-rec", { st: "error", err: "The recording could not be saved.", code: "other" });
    await t.v.settle();
    expect(t.status()).toBe("The recording could not be saved.");
    expect(t.v.names().filter((n) => n === "rec_partials")).toHaveLength(1);
  });

  it("with the microphone muted offers to unmute it instead of recording", async () => {
    const t = setup();
    t.open();
    t.card.set_muted(true);
    expect(t.status()).toBe("Microphone muted");
    expect(t.chip("Muted, unmute the microphone").textContent).toBe("Muted");
    t.button("Unmute the microphone").click();
    await t.v.settle();
    expect(t.v.calls.at(-1)).toEqual(["toggle_mute", { mic: true }]);
    expect(t.rereads()).toBe(1);
    expect(t.v.names()).not.toContain("rec_begin");
  });

  it("the tile opens the card on the last note, or records at once without the card", async () => {
    const t = setup({ config: { recLast: { name: "Note 2026-11-16 12.15.m4a", secs: 109 } } });
    expect(t.tile().getAttribute("aria-label")).toBe("Voice note: last note Note 2026-11-16 12.15, 1 min 49 s. Open");
    t.tile().click();
    await t.v.settle();
    expect(t.status()).toBe("Saved: Note 2026-11-16 12.15");
    expect(t.played).toEqual(["audio/mp4"]);
    expect(t.broadcasts).toEqual([]);

    const bare = setup({ config: { topWidgets: [{ id: "rec", size: "large", view: "tile" }] } });
    expect(bare.tile().title).toBe("Voice note: no notes yet. Open");
    bare.tile().click();
    await bare.v.settle();
    expect(bare.card.state().st).toBe("recording");
  });

  it("the microphone menu lists the inputs, follows their coming and going, and keeps the choice", async () => {
    localStorage.setItem("rec.dev", "gone");
    const devices: MicDevice[] = [
      { deviceId: "default", label: "Default - Mic", kind: "audioinput" },
      { deviceId: "communications", label: "Comms", kind: "audioinput" },
      { deviceId: "usb", label: "USB Mic", kind: "audioinput" },
      { deviceId: "spk", label: "Speakers", kind: "audiooutput" },
      { deviceId: "hdmi", label: "", kind: "audioinput" },
    ];
    const t = setup({ devices });
    t.open();
    t.button("Microphone and folder").click();
    await t.v.settle();
    expect(t.button("Microphone and folder").getAttribute("aria-pressed")).toBe("true");
    const rows = [...t.body.querySelectorAll<HTMLLabelElement>('[role="radiogroup"] label')];
    expect(rows.map((r) => [r.textContent, r.querySelector("input")!.checked])).toEqual([
      ["Default", true],
      ["USB Mic", false],
      ["Microphone 2", false],
    ]);
    rows[1]!.querySelector("input")!.click();
    expect(localStorage.getItem("rec.dev")).toBe("usb");
    // The USB microphone is pulled out, then plugged in again: the open menu follows.
    const usb = devices.splice(2, 1);
    t.devices_changed();
    await t.v.settle();
    const labels = () => [...t.body.querySelectorAll('[role="radiogroup"] label')].map((r) => r.textContent);
    expect(labels()).toEqual(["Default", "Microphone 1"]);
    devices.splice(2, 0, ...usb);
    t.devices_changed();
    await t.v.settle();
    expect(labels()).toEqual(["Default", "USB Mic", "Microphone 2"]);
    t.button("Open the recordings folder").click();
    expect(t.v.calls.at(-1)).toEqual(["rec_open_folder", {}]);
    t.body.querySelector(".rmenu")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(t.body.querySelector<HTMLElement>(".rmenu")!.hidden).toBe(true);
  });

  it("keeps the largest sample of each slice as the waveform's peaks", () => {
    expect(peaks_of(new Float32Array([0.1, -0.6, 0.3, 0.2, -0.05, 0.9]), 3)).toEqual([
      expect.closeTo(0.6),
      expect.closeTo(0.3),
      expect.closeTo(0.9),
    ]);
  });
});
