// The sound: the volume chip (click mutes, the wheel and the arrow keys change it by 0.02,
// sent with `set_volume`), the closed face's volume item, and the pop-ups that replace the
// closed items for 1,500 ms while the panel is closed: the volume when its whole percent or
// mute changed (not on Windows 10), and the brightness from the `brightness` event (with
// `brightOsd` on). Events within 1,000 ms of a change made here are ignored, and the state is
// read again 1,100 ms after the last one, so the page's own value is not overwritten.
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { button, el, record } from "./dom";
import { icon } from "./icons";

export const OSD_MS = 1500;
export const OWN_CHANGE_MS = 1000;
export const REREAD_MS = 1100;
export const WHEEL_STEP = 0.02;

export interface SoundState {
  volume: number;
  muted: boolean;
  device: string;
  mic_muted: boolean | null;
}

export function read_sound(v: unknown, last: SoundState | null): SoundState | null {
  const r = record(v);
  if (!r) return null;
  return {
    volume: typeof r.volume === "number" && Number.isFinite(r.volume) ? r.volume : (last?.volume ?? 0),
    muted: r.muted === true,
    device: typeof r.device === "string" ? r.device : (last?.device ?? ""),
    mic_muted: typeof r.mic_muted === "boolean" ? r.mic_muted : "mic_muted" in r ? null : (last?.mic_muted ?? null),
  };
}

export const percent = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 100);

export interface Sound extends VaskModule {
  chip: HTMLButtonElement;
  reread(): void;
}

export function mount_sound(
  ctx: VaskContext,
  parts: { chips: HTMLElement; tosd: HTMLElement },
  items: ClosedItems,
  mic_changed: (muted: boolean | null) => void,
): Sound {
  const chip = button("chip vol", "Volume");
  chip.dataset.view = "vol/large/";
  parts.chips.append(chip);
  let state: SoundState | null = null;
  let own_change_at = -Infinity;
  let reread_cancel: (() => void) | null = null;
  let osd_cancel: (() => void) | null = null;
  let win10 = false;

  function popup(kind: "volume" | "brightness", pct: number, muted = false): void {
    if (ctx.is_open()) return;
    osd_cancel?.();
    const bar = el("span", "obar");
    const fill = el("span", "ofill");
    fill.style.width = `${pct}%`;
    bar.append(fill);
    parts.tosd.dataset.kind = kind;
    // Drawn, not a font's glyph: every machine draws it the same.
    const glyph = el("span", "oglyph");
    glyph.append(icon(kind === "volume" ? (muted ? "muted" : "speaker") : "sun"));
    parts.tosd.replaceChildren(glyph, el("span", "opct", muted ? "Muted" : `${pct}%`), bar);
    parts.tosd.hidden = false;
    ctx.lay_out();
    osd_cancel = ctx.later(() => {
      parts.tosd.replaceChildren();
      parts.tosd.hidden = true;
      ctx.lay_out();
    }, OSD_MS);
  }

  function take(next: SoundState | null, from_event: boolean): void {
    if (!next) return;
    if (from_event && ctx.now() - own_change_at < OWN_CHANGE_MS) return;
    const before = state;
    state = next;
    draw();
    if (before && !win10 && (percent(before.volume) !== percent(next.volume) || before.muted !== next.muted))
      popup("volume", percent(next.volume), next.muted);
    if (!before || before.mic_muted !== next.mic_muted) mic_changed(next.mic_muted);
  }

  function draw(): void {
    chip.textContent = state ? (state.muted ? "Muted" : `${percent(state.volume)}%`) : "";
    chip.title = state
      ? `${state.device || "Volume"}: ${state.muted ? "muted" : `${percent(state.volume)}%`}. Click to mute, scroll to change.`
      : "Volume";
    chip.setAttribute("aria-pressed", String(state?.muted === true));
    items.redraw("vol");
  }

  const reread = () =>
    void ctx.call("sound_state").then(
      (v) => take(read_sound(v, state), false),
      () => {},
    );

  function change(by: number): void {
    if (!state) return;
    const v = Math.round(Math.min(1, Math.max(0, state.volume + by)) * 100) / 100;
    own_change_at = ctx.now();
    state = { ...state, volume: v, muted: false };
    draw();
    void ctx.call("set_volume", { v }).catch(() => {});
    reread_cancel?.();
    reread_cancel = ctx.later(reread, REREAD_MS);
  }
  chip.addEventListener("wheel", (e) => {
    e.preventDefault();
    change(e.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP);
  });
  chip.addEventListener("keydown", (e) => {
    if (e.key === "ArrowUp" || e.key === "ArrowRight") change(WHEEL_STEP);
    else if (e.key === "ArrowDown" || e.key === "ArrowLeft") change(-WHEEL_STEP);
    else return;
    e.preventDefault();
  });
  chip.addEventListener("click", () => void ctx.call("toggle_mute", { mic: false }).then(reread, () => {}));

  items.register("vol", (span) => {
    span.textContent = state ? (state.muted ? "Muted" : `${percent(state.volume)}%`) : "";
  });

  ctx.listen("sound", (v) => take(read_sound(v, state), true));
  ctx.listen("volume", (v) => {
    const r = record(v);
    if (!r) return;
    take(read_sound({ device: "", mic_muted: null, ...state, ...r }, state), true);
  });
  ctx.listen("brightness", (v) => {
    if (typeof v !== "number" || !Number.isFinite(v) || ctx.config().brightOsd === false) return;
    popup("brightness", Math.min(100, Math.max(0, Math.round(v))));
  });
  void ctx.call("win_build_state").then(
    (v) => {
      win10 = record(v)?.win10 === true;
    },
    () => {},
  );
  reread();
  return { chip, reread, on_open: () => osd_cancel?.() };
}
