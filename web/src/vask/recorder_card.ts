// The voice-note recorder in the vask: its card (status, waveform, time, three buttons and the
// microphone menu), the header chip, the tile and the capsule's live item while a recording
// runs. The main window records with the engine (recorder.ts) and sends its state to every
// window as "top-rec"; other vask windows draw that state and send their presses to the main
// window as "top-rec-cmd". The designer's preview records nothing. Playback, the waveform of
// the saved note, the unfinished notes and the microphone choice live here.
import { make_message } from "../shared/models/messages";
import { has_size, view_shown, widgets_of } from "../shared/models/widgets";
import type { Config, VaskContext, VaskModule } from "./context";
import { button, el, record, view_shell } from "./dom";
import { icon } from "./icons";
import { browser_media, RecorderEngine, type MediaFacilities } from "./recorder";
import {
  bare_name,
  clock_text,
  duration_words,
  elapsed_ms,
  idle_state,
  is_recording,
  read_state,
  status_text,
  type RecorderState,
} from "./recorder_model";

const DEVICE_KEY = "rec.dev";
const PEAKS = 160;
const WAVE_MAX_BYTES = 4_000_000;
const LEVEL_SAMPLE_MS = 50;
const LEVEL_PUSH_MS = 125;
const LEVELS_KEPT = 400;
const GALLERY_NOTE = { name: "Note 2026-11-16 12.15.m4a", secs: 109 };

export type RecCommand = "start" | "pause" | "resume" | "stop" | "new";

export interface LastNote {
  name: string;
  secs: number;
}

/** `recLast` of the configuration, or null. */
export function read_last(v: unknown): LastNote | null {
  const r = record(v);
  if (!r || typeof r.name !== "string" || r.name === "") return null;
  const secs = typeof r.secs === "number" && Number.isFinite(r.secs) ? Math.max(0, Math.round(r.secs)) : 0;
  return { name: r.name, secs };
}

/** The largest absolute sample of each of `n` equal slices. */
export function peaks_of(samples: Float32Array, n = PEAKS): number[] {
  if (samples.length === 0) return [];
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    const from = Math.floor((i * samples.length) / n);
    const to = Math.max(from + 1, Math.floor(((i + 1) * samples.length) / n));
    let top = 0;
    for (let j = from; j < to && j < samples.length; j++) top = Math.max(top, Math.abs(samples[j]!));
    out.push(top);
  }
  return out;
}

/** A level as a bar's height (0..1): below 0.02 is silence. */
export function bar_height(v: number): number {
  return v < 0.02 ? 0 : Math.min(1, Math.sqrt(2.6 * v));
}

export interface MicDevice {
  deviceId: string;
  label: string;
  kind: string;
}

/** What the web view offers for playback and the level meter; tests hand in their own. */
export interface PlayFacilities {
  /** An audio element playing `bytes` of type `mime`; `release` frees it. */
  audio(bytes: ArrayBuffer, mime: string): { el: HTMLAudioElement; release(): void };
  /** The first channel's samples, or null when they cannot be decoded. */
  decode(bytes: ArrayBuffer): Promise<Float32Array | null>;
  /** A reader of the microphone's present level (0..1), or null. */
  meter(stream: MediaStream): { read(): number; close(): void } | null;
  devices(): Promise<MicDevice[]>;
  /** Calls `listener` whenever a device is plugged in or pulled out. */
  on_devices_changed?(listener: () => void): void;
}

export interface RecorderShell {
  chips: HTMLElement;
  tiles: HTMLElement;
  /** The cards row, for the card layer. */
  cards?: HTMLElement;
  /** The panel is open. */
  panel_open(): boolean;
  /** The recorder card is in front in the open panel. */
  card_shown(): boolean;
  /** Brings the recorder card forward (opening the panel). */
  show_card(): void;
  /** Reads the sound state again (after the microphone was unmuted). */
  reread_sound(): void;
  /** Sends an event to every window. */
  broadcast(name: string, payload: unknown): void;
  /** The designer's gallery: a sample last note. */
  gallery?: boolean;
  media?: MediaFacilities;
  play?: PlayFacilities;
  wall?: () => number;
}

export interface RecorderCard extends VaskModule {
  /** The recorder card was brought forward: draws into `body`. */
  open_card(body: HTMLElement): void;
  /** The system microphone's mute (null: unknown). */
  set_muted(muted: boolean | null): void;
  /** A voice note is being recorded (or paused). */
  recording(): boolean;
  state(): RecorderState;
  /** Runs a button's command, as this window's buttons do. */
  command(c: RecCommand): void;
}

function browser_play(): PlayFacilities {
  return {
    audio(bytes, mime) {
      const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
      const a = new Audio(url);
      return {
        el: a,
        release: () => {
          a.pause();
          URL.revokeObjectURL(url);
        },
      };
    },
    async decode(bytes) {
      if (typeof AudioContext === "undefined") return null;
      const ac = new AudioContext();
      try {
        return (await ac.decodeAudioData(bytes.slice(0))).getChannelData(0);
      } catch {
        return null;
      } finally {
        void ac.close().catch(() => {});
      }
    },
    meter(stream) {
      if (typeof AudioContext === "undefined") return null;
      try {
        const ac = new AudioContext();
        const an = ac.createAnalyser();
        an.fftSize = 1024;
        ac.createMediaStreamSource(stream).connect(an);
        const buf = new Uint8Array(an.fftSize);
        return {
          read() {
            an.getByteTimeDomainData(buf);
            let top = 0;
            for (const v of buf) top = Math.max(top, Math.abs(v - 128));
            return top / 128;
          },
          close: () => void ac.close().catch(() => {}),
        };
      } catch {
        return null;
      }
    },
    on_devices_changed(listener) {
      navigator.mediaDevices?.addEventListener?.("devicechange", listener);
    },
    async devices() {
      if (!navigator.mediaDevices?.enumerateDevices) return [];
      return (await navigator.mediaDevices.enumerateDevices()).map((d) => ({
        deviceId: d.deviceId,
        label: d.label,
        kind: d.kind,
      }));
    },
  };
}

function stored_device(): string {
  try {
    return localStorage.getItem(DEVICE_KEY) ?? "";
  } catch {
    return "";
  }
}
function store_device(id: string): void {
  try {
    localStorage.setItem(DEVICE_KEY, id);
  } catch {
    // storage refused: the choice lasts until the page reloads
  }
}

function mic_button(cls: string, label: string, glyph: string, text = ""): HTMLButtonElement {
  const b = button(cls, label, glyph);
  if (text) b.append(el("span", "rlabel", text));
  return b;
}
function relabel(b: HTMLButtonElement, label: string, glyph: string, text = ""): void {
  b.setAttribute("aria-label", label);
  b.title = label;
  if (b.dataset.glyph !== glyph || b.dataset.text !== text) {
    b.dataset.glyph = glyph;
    b.dataset.text = text;
    b.replaceChildren(icon(glyph), ...(text ? [el("span", "rlabel", text)] : []));
  }
}

export function mount_recorder(ctx: VaskContext, shell: RecorderShell): RecorderCard {
  const wall = shell.wall ?? (() => Date.now());
  const play = shell.play ?? browser_play();
  const records = ctx.native && ctx.is_main;
  const mirrors = ctx.native && !ctx.is_main;
  const list = () => widgets_of({ ...ctx.config() });

  // ---- state ----
  let mirrored: RecorderState = idle_state();
  /** This window's own view of a saved note (the tile's last note, a failed playback). */
  let local: RecorderState | null = null;
  let muted = false;
  let unfinished = 0;
  let last: LastNote | null = null;
  let menu_open = false;
  let devices: MicDevice[] = [];
  let levels: number[] = [];
  const engine = records
    ? new RecorderEngine(
        ctx,
        shell.media ?? browser_media(),
        () => has_size(list(), "shelf", "large"),
        { get: stored_device, set: store_device },
        (s) => changed(s),
        (bytes) => ctx.call("rec_chunk", bytes as unknown as Record<string, unknown>),
        wall,
      )
    : null;
  const base = (): RecorderState => engine?.state ?? mirrored;
  const state = (): RecorderState => local ?? base();
  const count = () => (engine ? engine.unfinished : unfinished);

  // Playback of one note.
  let loaded: { name: string; audio: { el: HTMLAudioElement; release(): void } } | null = null;
  let peaks: number[] = [];
  let playing = false;
  let loading = "";

  // ---- the card ----
  const root = el("div", "rec");
  const face = el("div", "rface");
  const status = el("p", "rstatus");
  status.setAttribute("role", "status");
  const wave = el("canvas", "rwave");
  wave.setAttribute("aria-hidden", "true");
  const time = el("span", "rtime");
  const left = mic_button("rbtn rleft", "Microphone and folder", "mic");
  const main = mic_button("rbtn rmain", "Start recording", "record");
  const right = mic_button("rbtn rright", "Stop and save", "stop");
  const settings = mic_button("rbtn rset", "Windows settings", "gear", "Windows settings");
  const row = el("div", "rrow");
  row.append(left, main, right, settings);
  face.append(status, wave, time, row);

  const menu = el("div", "rmenu");
  menu.hidden = true;
  const back = button("dback", "Back to the recorder", "back");
  back.title = "Back";
  const mhead = el("div", "rmhead");
  mhead.append(back, el("h3", "rmtitle", "Microphone"));
  const folder = mic_button("rmitem", "Open the recordings folder", "folder", "Folder");
  const keep_item = mic_button("rmitem", "Keep the unfinished note", "keep", "Keep the unfinished note");
  const radios = el("div", "rdevs");
  radios.setAttribute("role", "radiogroup");
  radios.setAttribute("aria-label", "Microphone");
  menu.append(mhead, folder, keep_item, radios);
  root.append(face, menu);

  // ---- the header chip ----
  const chip = el("div", "chip recchip");
  chip.dataset.view = "rec/large/chip";
  chip.setAttribute("role", "group");
  chip.setAttribute("aria-label", "Voice note");
  chip.hidden = true;
  const c_record = mic_button("rcbtn rcrec", "Start recording", "record", "Record");
  const c_pause = mic_button("rcbtn", "Pause recording", "pause");
  const c_level = el("canvas", "rclevel");
  c_level.setAttribute("aria-hidden", "true");
  const c_time = button("rcbtn rctime", "Open voice notes");
  const c_stop = mic_button("rcbtn", "Stop and save", "stop");
  chip.append(c_record, c_pause, c_level, c_time, c_stop);
  // The header row's order: the recorder comes right after the clock.
  const clock = shell.chips.querySelector(":scope > .clock");
  if (clock) clock.after(chip);
  else shell.chips.append(chip);

  // ---- the tile ----
  const tile = el("button", "tile rectile");
  tile.dataset.view = "rec/large/tile";
  tile.type = "button";
  tile.hidden = true;
  tile.dataset.cells = "2";
  const t_text = el("span", "tval");
  const t_time = el("span", "tline");

  // ---- the card layer: the last note (or the recording) and Record ----
  const layer = view_shell("section", "card recw", "rec/large/list", shell.cards);
  const l_note = el("button", "rwnote");
  l_note.type = "button";
  const l_name = el("span", "rwname");
  const l_time = el("span", "rwtime");
  l_note.append(l_name, l_time);
  const l_record = mic_button("rcbtn rcrec rwrec", "Start recording", "record", "Record");
  layer.append(el("h2", "ctitle", "Voice notes"), l_note, l_record);
  tile.append(el("span", "tname", "Voice note"), t_text, t_time);
  shell.tiles.append(tile);

  // ---- commands ----
  function command(c: RecCommand): void {
    if (c === "new" && local) {
      // Only this window showed the last note: back to the shared state.
      stop_playback();
      local = null;
      return draw();
    }
    if (mirrors) return ctx.send("top", "top-rec-cmd", { c });
    if (!engine) return;
    if (c === "start") {
      if (muted || !["idle", "saved", "error"].includes(engine.state.st)) return;
      stop_playback();
      local = null;
      levels = [];
      void engine.start();
    } else if (c === "pause") engine.pause();
    else if (c === "resume") engine.resume();
    else if (c === "stop") void engine.stop();
    else if (c === "new") {
      stop_playback();
      local = null;
      levels = [];
      engine.reset();
    }
  }

  function unmute(): void {
    if (!ctx.native) return;
    void ctx.call("toggle_mute", { mic: true }).then(
      () => shell.reread_sound(),
      () => {},
    );
  }

  async function refresh_count(): Promise<void> {
    if (!ctx.native) return;
    const n = Number(await ctx.call("rec_partials").catch(() => 0)) || 0;
    if (engine) engine.unfinished = n;
    else unfinished = n;
    draw();
  }

  async function keep(): Promise<void> {
    const st = state().st;
    if (!ctx.native || is_recording(st) || st === "starting" || st === "saving") return;
    const got = await ctx.call("rec_recover").catch(() => []);
    const names = Array.isArray(got) ? got.filter((x): x is string => typeof x === "string") : [];
    await refresh_count();
    const name = names.at(-1);
    if (!name) return;
    last = { name, secs: 0 };
    void ctx.save({ recLast: last });
    close_menu();
    stop_playback();
    local = null;
    const saved: Partial<RecorderState> = {
      st: "saved",
      name,
      why: "Recovered.",
      err: "",
      code: "",
      acc: 0,
      t0: 0,
      bytes: 0,
    };
    if (engine) engine.update(saved);
    else mirrored = { ...mirrored, ...saved };
    draw();
  }

  // ---- playback ----
  function stop_playback(): void {
    loaded?.audio.release();
    loaded = null;
    peaks = [];
    playing = false;
  }

  async function load(name: string, then_play: boolean): Promise<void> {
    // The designer's preview reads no note.
    if (loading || !ctx.native) return;
    stop_playback();
    loading = name;
    draw();
    try {
      const got = await ctx.call("rec_read", { name });
      if (!(got instanceof ArrayBuffer)) throw new Error("no audio");
      const audio = play.audio(got, name.endsWith(".m4a") ? "audio/mp4" : "audio/webm");
      audio.el.addEventListener("timeupdate", () => draw_wave());
      audio.el.addEventListener("ended", () => {
        playing = false;
        draw();
      });
      audio.el.addEventListener("pause", () => {
        playing = false;
        draw();
      });
      audio.el.addEventListener("play", () => {
        playing = true;
        draw();
      });
      loaded = { name, audio };
      if (got.byteLength <= WAVE_MAX_BYTES) {
        const samples = await play.decode(got).catch(() => null);
        peaks = samples ? peaks_of(samples) : [];
      }
      loading = "";
      if (then_play) await audio.el.play();
    } catch (e) {
      loading = "";
      play_failed(e);
    }
    draw();
  }

  function play_failed(e: unknown): void {
    void ctx.call("log", { msg: `rec play: ${String(e)}` }).catch(() => {});
    local = { ...state(), why: "The note could not be played." };
    draw();
  }

  function press_play(): void {
    const s = state();
    if (s.st !== "saved" || !s.name || loading) return;
    if (loaded?.name === s.name) {
      if (playing) loaded.audio.el.pause();
      else void loaded.audio.el.play().catch(play_failed);
      return;
    }
    void load(s.name, true);
  }

  // ---- the microphone menu ----
  async function refresh_devices(): Promise<void> {
    devices = (await play.devices().catch(() => [])).filter(
      (d) => d.kind === "audioinput" && d.deviceId !== "default" && d.deviceId !== "communications",
    );
    draw_devices();
  }
  function draw_devices(): void {
    const chosen = stored_device();
    const selected = devices.some((d) => d.deviceId === chosen) ? chosen : "";
    const entries: Array<[string, string]> = [
      ["", "Default"],
      ...devices.map((d, i): [string, string] => [d.deviceId, d.label || `Microphone ${i + 1}`]),
    ];
    radios.replaceChildren(
      ...entries.map(([id, label]) => {
        const row = el("label", "rdev");
        const input = el("input");
        input.type = "radio";
        input.name = "rec-dev";
        input.value = id;
        input.checked = id === selected;
        input.addEventListener("change", () => {
          if (input.checked) store_device(id);
        });
        row.append(input, el("span", "", label));
        return row;
      }),
    );
  }
  // A microphone plugged in or pulled out shows in the open menu at once.
  play.on_devices_changed?.(() => {
    if (menu_open) void refresh_devices();
  });
  function open_menu(): void {
    menu_open = true;
    void refresh_devices();
    draw();
    back.focus();
  }
  function close_menu(): void {
    if (!menu_open) return;
    menu_open = false;
    draw();
  }

  // ---- events ----
  main.addEventListener("click", () => {
    const s = state();
    if (s.st === "saved") return press_play();
    if (s.st === "idle" || s.st === "error") return muted ? unmute() : command("start");
    if (s.st === "recording") return command("pause");
    if (s.st === "paused") return command("resume");
  });
  left.addEventListener("click", () => {
    const s = state();
    if (s.st === "saved") {
      if (ctx.native && s.name) void ctx.call("rec_show", { name: s.name }).catch(() => {});
      return;
    }
    if (menu_open) close_menu();
    else open_menu();
  });
  right.addEventListener("click", () => {
    const s = state();
    if (s.st === "saved") return command("new");
    if ((s.st === "idle" || s.st === "error") && count() > 0) return void keep();
    if (is_recording(s.st)) command("stop");
  });
  settings.addEventListener("click", () => {
    if (ctx.native) void ctx.call("launch", { path: "ms-settings:privacy-microphone" }).catch(() => {});
  });
  back.addEventListener("click", () => {
    close_menu();
    left.focus();
  });
  menu.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.stopPropagation();
    close_menu();
    left.focus();
  });
  folder.addEventListener("click", () => {
    if (ctx.native) void ctx.call("rec_open_folder").catch(() => {});
  });
  keep_item.addEventListener("click", () => void keep());

  c_record.addEventListener("click", () => (muted ? unmute() : command("start")));
  c_pause.addEventListener("click", () => command(state().st === "paused" ? "resume" : "pause"));
  c_stop.addEventListener("click", () => command("stop"));
  c_time.addEventListener("click", () => {
    if (card_listed()) shell.show_card();
  });
  tile.addEventListener("click", () => press_tile());
  l_note.addEventListener("click", () => press_tile());
  l_record.addEventListener("click", () => (muted ? unmute() : command("start")));

  function card_listed(): boolean {
    return view_shown(list(), "rec", "large", "list");
  }

  function press_tile(): void {
    if (!card_listed()) return command("start");
    shell.show_card();
    const s = state();
    if (last && (s.st === "idle" || (s.st === "saved" && s.name !== last.name))) {
      show_last(last);
      void load(last.name, false);
    }
  }

  function show_last(note: LastNote): void {
    stop_playback();
    local = { ...idle_state(), st: "saved", name: note.name, acc: note.secs * 1000 };
    draw();
  }

  // ---- drawing ----
  function visible(): boolean {
    return (shell.card_shown() && !menu_open) || (shell.panel_open() && !chip.hidden);
  }

  function draw(): void {
    const s = state();
    const rec = is_recording(s.st);
    const now = wall();
    const offered = (s.st === "idle" || s.st === "error") && count() > 0;

    status.textContent = status_text(s, muted, count());
    root.dataset.st = s.st;
    time.textContent =
      s.st === "saved" && loaded?.name === s.name && playing
        ? clock_text(loaded.audio.el.currentTime * 1000)
        : rec || s.st === "saving" || s.st === "saved"
          ? clock_text(elapsed_ms(s, now))
          : "";

    if (s.st === "saved") {
      relabel(left, "Show in folder", "folder");
      left.removeAttribute("aria-pressed");
      const here = loaded?.name === s.name;
      if (loading === s.name) relabel(main, "Loading the note", "play");
      else relabel(main, here && playing ? "Pause playback" : "Play the note", here && playing ? "pause" : "play");
      main.disabled = loading === s.name;
      relabel(right, "New note", "plus");
      right.disabled = false;
      right.hidden = false;
      settings.hidden = true;
    } else {
      relabel(left, "Microphone and folder", "mic");
      left.setAttribute("aria-pressed", String(menu_open));
      if (s.st === "idle" || s.st === "error")
        relabel(main, muted ? "Unmute the microphone" : "Start recording", muted ? "mic" : "record");
      else if (s.st === "recording") relabel(main, "Pause recording", "pause");
      else if (s.st === "paused") relabel(main, "Resume recording", "record");
      else relabel(main, s.st === "starting" ? "Starting" : "Saving", "record");
      main.disabled = s.st === "starting" || s.st === "saving";
      if (offered) relabel(right, "Keep the unfinished note", "keep");
      else relabel(right, "Stop and save", "stop");
      right.disabled = !offered && !rec;
      right.hidden = !offered && s.code === "blocked";
      settings.hidden = offered || s.code !== "blocked";
    }
    main.classList.toggle("live", rec);
    face.hidden = menu_open;
    menu.hidden = !menu_open;
    keep_item.hidden = !offered;

    draw_chip(s, rec, now);
    draw_tile(s, rec, now);
    draw_layer(s, rec);
    hold_live(s, rec, now);
    draw_wave();
    schedule();
    if (
      shell.card_shown() &&
      s.st === "saved" &&
      s.name &&
      !loading &&
      loaded?.name !== s.name &&
      s.bytes > 0 &&
      s.bytes <= WAVE_MAX_BYTES &&
      !local?.why
    )
      void load(s.name, false);
  }

  function draw_chip(s: RecorderState, rec: boolean, now: number): void {
    const wanted = view_shown(list(), "rec", "large", "chip");
    if (chip.hidden === wanted) {
      chip.hidden = !wanted;
      ctx.lay_out();
    }
    c_record.hidden = rec;
    c_pause.hidden = !rec;
    c_level.hidden = !rec;
    c_time.hidden = !rec;
    c_stop.hidden = !rec;
    if (rec) {
      relabel(
        c_pause,
        s.st === "paused" ? "Resume recording" : "Pause recording",
        s.st === "paused" ? "record" : "pause",
      );
      c_time.textContent = clock_text(elapsed_ms(s, now));
    } else {
      relabel(
        c_record,
        s.st === "starting" ? "Starting" : muted ? "Muted, unmute the microphone" : "Start recording",
        muted ? "mic" : "record",
        muted ? "Muted" : "Record",
      );
      c_record.disabled = s.st === "starting" || s.st === "saving";
    }
  }

  function draw_tile(s: RecorderState, rec: boolean, now: number): void {
    const wanted = view_shown(list(), "rec", "large", "tile");
    if (tile.hidden === wanted) {
      tile.hidden = !wanted;
      ctx.lay_out();
    }
    let label: string;
    if (rec) {
      t_text.textContent = s.st === "paused" ? "Paused" : "Recording";
      t_time.textContent = clock_text(elapsed_ms(s, now));
      label = `Voice note: ${s.st === "paused" ? "paused" : "recording"}. Open`;
    } else if (last) {
      t_text.textContent = bare_name(last.name);
      t_time.textContent = duration_words(last.secs * 1000);
      label = `Voice note: last note ${bare_name(last.name)}, ${duration_words(last.secs * 1000)}. Open`;
    } else {
      t_text.textContent = "Record a note";
      t_time.textContent = "";
      label = "Voice note: no notes yet. Open";
    }
    tile.setAttribute("aria-label", label);
    tile.title = label;
  }

  function draw_layer(s: RecorderState, rec: boolean): void {
    const wanted = view_shown(list(), "rec", "large", "list");
    if (layer.hidden === wanted) {
      layer.hidden = !wanted;
      ctx.lay_out();
    }
    // The tile's words: the recording, else the last note, else the offer.
    l_name.textContent = t_text.textContent;
    l_time.textContent = t_time.textContent;
    l_note.setAttribute("aria-label", tile.getAttribute("aria-label") ?? "");
    l_note.title = tile.title;
    l_record.hidden = rec;
    l_record.disabled = s.st === "starting" || s.st === "saving";
  }

  let live_glyph = "";
  let live_text = "";
  function hold_live(s: RecorderState, rec: boolean, now: number): void {
    if (!rec) {
      if (live_glyph) ctx.messages.hold("rec", null);
      live_glyph = "";
      return;
    }
    const glyph = s.st === "paused" ? "recp" : "rec";
    const text = clock_text(elapsed_ms(s, now));
    if (glyph === live_glyph && text === live_text) return;
    live_glyph = glyph;
    live_text = text;
    ctx.messages.hold("rec", make_message("rec", { id: "rec", glyph, text }));
  }

  function colours(on: Element): { ink: string; ink2: string; rec: string } {
    const css = getComputedStyle(on);
    const v = (name: string, dflt: string) => css.getPropertyValue(name).trim() || dflt;
    return { ink: v("--ink", "#1d1d1f"), ink2: v("--ink-2", "#47474c"), rec: v("--rec", "#d10f3f") };
  }

  /** Draws the live levels right to left from a cursor line at `cursor` of the width. */
  function draw_levels(canvas: HTMLCanvasElement, cursor: number): void {
    const g = sized(canvas);
    if (!g) return;
    const { w, h, c } = g;
    const col = colours(canvas);
    const x0 = Math.round(w * cursor);
    c.fillStyle = col.rec;
    c.fillRect(x0 - 1, 0, 2, h);
    c.fillStyle = col.ink;
    const n = Math.min(levels.length, Math.floor((x0 - 2) / 3));
    for (let i = 0; i < n; i++) {
      const v = bar_height(levels[levels.length - 1 - i]!);
      const bh = Math.max(1, v * (h - 2));
      c.globalAlpha = 1 - 0.45 * (n > 1 ? i / (n - 1) : 0);
      c.fillRect(x0 - 3 - i * 3, (h - bh) / 2, 1.5, bh);
    }
    c.globalAlpha = 1;
  }

  function sized(canvas: HTMLCanvasElement): { w: number; h: number; c: CanvasRenderingContext2D } | null {
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    if (!w || !h) return null;
    let c: CanvasRenderingContext2D | null = null;
    try {
      c = canvas.getContext("2d");
    } catch {
      c = null;
    }
    if (!c) return null;
    const dpr = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(h * dpr);
    }
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    c.clearRect(0, 0, w, h);
    return { w, h, c };
  }

  function draw_wave(): void {
    const s = state();
    if (is_recording(s.st)) draw_levels(wave, 0.64);
    else if (s.st === "saved") draw_saved();
    else draw_rest();
    if (!c_level.hidden) draw_levels(c_level, 0.5);
  }

  /** Nothing recorded or loaded: a quiet middle line. */
  function draw_rest(): void {
    const g = sized(wave);
    if (!g) return;
    g.c.globalAlpha = 0.3;
    g.c.fillStyle = colours(wave).ink2;
    g.c.fillRect(0, g.h / 2 - 0.5, g.w, 1);
    g.c.globalAlpha = 1;
  }

  function draw_saved(): void {
    const g = sized(wave);
    if (!g) return;
    const { w, h, c } = g;
    const col = colours(wave);
    const a = loaded?.name === state().name ? loaded.audio.el : null;
    const at = a && Number.isFinite(a.duration) && a.duration > 0 ? a.currentTime / a.duration : 0;
    if (peaks.length > 0) {
      const step = w / peaks.length;
      for (let i = 0; i < peaks.length; i++) {
        const v = bar_height(peaks[i]!);
        const bh = Math.max(1, v * (h - 2));
        c.globalAlpha = (i + 0.5) / peaks.length <= at ? 1 : 0.55;
        c.fillStyle = col.ink;
        c.fillRect(i * step, (h - bh) / 2, Math.max(1, step * 0.5), bh);
      }
    } else {
      c.globalAlpha = at > 0 ? 1 : 0.7;
      c.fillStyle = col.ink2;
      c.fillRect(0, h / 2 - 1, w, 2);
    }
    c.globalAlpha = 1;
    c.fillStyle = col.rec;
    c.fillRect(Math.min(w - 2, at * w), 0, 2, h);
  }

  // ---- timers: the one-second tick and the level meter ----
  let tick_cancel: (() => void) | null = null;
  let meter: { read(): number; close(): void } | null = null;
  let meter_cancel: (() => void) | null = null;
  let top_since = 0;
  let pushed_at = 0;

  function schedule(): void {
    const s = state();
    const running = s.st === "recording";
    if (running && !tick_cancel) {
      const tick = () => {
        tick_cancel = ctx.later(tick, 1000);
        engine?.tick();
        draw();
      };
      tick_cancel = ctx.later(tick, 1000);
    } else if (!running && tick_cancel) {
      tick_cancel();
      tick_cancel = null;
    }
    const stream = engine?.microphone() ?? null;
    const metering = running && stream !== null && visible();
    if (metering && !meter_cancel) {
      meter = play.meter(stream);
      if (!meter) return;
      top_since = 0;
      pushed_at = ctx.now();
      const sample = () => {
        meter_cancel = ctx.later(sample, LEVEL_SAMPLE_MS);
        top_since = Math.max(top_since, meter?.read() ?? 0);
        if (ctx.now() - pushed_at >= LEVEL_PUSH_MS) {
          pushed_at = ctx.now();
          levels.push(top_since);
          if (levels.length > LEVELS_KEPT) levels.splice(0, levels.length - LEVELS_KEPT);
          top_since = 0;
          draw_wave();
        }
      };
      meter_cancel = ctx.later(sample, LEVEL_SAMPLE_MS);
    } else if (!metering && meter_cancel) {
      meter_cancel();
      meter_cancel = null;
      meter?.close();
      meter = null;
    }
  }

  // ---- the state across windows ----
  let was: RecorderState = base();
  function changed(s: RecorderState): void {
    shell.broadcast("top-rec", s);
    if (s.st === "recording" && was.st === "starting") void refresh_devices();
    // The page hears the stored last note again through "prefs"; the tile shows it at once.
    if (s.st === "saved" && was.st === "saving") last = { name: s.name, secs: Math.round(s.acc / 1000) };
    was = s;
    if (local && s.st !== "saved") local = null;
    draw();
  }

  if (records) {
    ctx.listen(
      "top-rec-cmd",
      (p) => {
        const c = record(p)?.c;
        if (c === "start" || c === "pause" || c === "resume" || c === "stop" || c === "new") command(c);
      },
      true,
    );
    ctx.listen("top-rec-hello", () => shell.broadcast("top-rec", base()), true);
    void refresh_count();
  } else if (mirrors) {
    ctx.listen("top-rec", (p) => {
      const s = read_state(p);
      if (!s) return;
      const before = mirrored;
      mirrored = s;
      if (loaded && !(s.st === "saved" && s.name === loaded.name)) stop_playback();
      if (local && s.st !== "saved") local = null;
      if (s.st === "error" && before.st !== "error") void refresh_count();
      draw();
    });
    ctx.send("top", "top-rec-hello", null);
  }

  let started = false;
  return {
    open_card(body) {
      body.replaceChildren(root);
      draw();
    },
    set_muted(m) {
      muted = m === true;
      draw();
    },
    recording: () => is_recording(base().st),
    state,
    command,
    on_open: () => draw(),
    on_close: () => {
      close_menu();
      draw();
    },
    on_config(cfg: Readonly<Config>) {
      last = read_last(cfg.recLast) ?? (shell.gallery ? GALLERY_NOTE : null);
      if (!started) {
        started = true;
        if (shell.gallery && base().st === "idle" && last) show_last(last);
      }
      draw();
    },
  };
}
