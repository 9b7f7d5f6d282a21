// The mixer inside the media card: every app with sound on the default output, one row each
// (the app's picture from `icon` with its executable, name, a volume slider and a mute button), read with `mixer_state` when it opens and every
// 2,000 ms while it shows, and the output's level meter from `media_peak`. A slider sends at
// most one `mixer_volume` per app at a time (the newest value waits), and a row the user just
// changed is not overwritten by polled values for 1,000 ms.
import type { VaskContext, VaskModule } from "../context";
import { path_picture } from "../../shared/pictures";
import { button, el, record } from "../dom";
import { NewestOnly } from "../newest_only";

export const MIXER_POLL_MS = 2000;
export const ROW_HOLD_MS = 1000;
export const PEAK_AGAIN_MS = 34;

export interface MixerEntry {
  key: string;
  name: string;
  exe: string;
  volume: number;
  muted: boolean;
}

export function read_mixer(v: unknown): MixerEntry[] {
  const apps = record(v)?.apps;
  if (!Array.isArray(apps)) return [];
  return apps.flatMap((a) => {
    const r = record(a);
    if (!r || typeof r.key !== "string") return [];
    return [
      {
        key: r.key,
        name: typeof r.name === "string" ? r.name : "App",
        exe: typeof r.exe === "string" ? r.exe : "",
        volume: typeof r.volume === "number" && Number.isFinite(r.volume) ? r.volume : 1,
        muted: r.muted === true,
      },
    ];
  });
}

interface Row {
  el: HTMLElement;
  slider: HTMLInputElement;
  mute: HTMLButtonElement;
  changed_at: number;
  volume: NewestOnly<number>;
}

export interface Mixer extends VaskModule {
  show(on: boolean): void;
  shown(): boolean;
}

export function mount_mixer(ctx: VaskContext, card: HTMLElement): Mixer {
  const open_button = button("mmixbtn", "Mixer");
  open_button.textContent = "Mixer";
  open_button.setAttribute("aria-expanded", "false");
  const box = el("div", "mixer");
  box.hidden = true;
  const meter = el("div", "mpeak");
  const meter_fill = el("span");
  meter.append(meter_fill);
  const list = el("div", "mrows");
  box.append(meter, list);
  card.append(open_button, box);

  const rows = new Map<string, Row>();
  let shape = "";
  let poll: (() => void) | null = null;
  let peak: (() => void) | null = null;

  function make_row(e: MixerEntry): Row {
    const r = el("div", "mrow");
    r.dataset.key = e.key;
    const slider = el("input", "mvol");
    slider.type = "range";
    slider.min = "0";
    slider.max = "100";
    slider.setAttribute("aria-label", `${e.name} volume`);
    const mute = button("mmute", `Mute ${e.name}`);
    mute.textContent = "🔈";
    const pic = el("img", "micon");
    pic.alt = "";
    void path_picture(e.exe, (path) => ctx.call("icon", { path })).then((url) => {
      if (url) pic.src = url;
    });
    r.append(pic, el("span", "mname", e.name), slider, mute);
    const row: Row = {
      el: r,
      slider,
      mute,
      changed_at: -Infinity,
      volume: new NewestOnly((volume) => ctx.call("mixer_volume", { key: e.key, volume })),
    };
    slider.addEventListener("input", () => {
      row.changed_at = ctx.now();
      row.volume.push(Number(slider.value) / 100);
    });
    mute.addEventListener("click", () => {
      row.changed_at = ctx.now();
      const muted = mute.getAttribute("aria-pressed") !== "true";
      mute.setAttribute("aria-pressed", String(muted));
      void ctx.call("mixer_volume", { key: e.key, muted }).catch(() => {});
    });
    return row;
  }

  function draw(entries: MixerEntry[]): void {
    const next_shape = JSON.stringify(entries.map((e) => [e.key, e.name]));
    if (next_shape !== shape) {
      shape = next_shape;
      rows.clear();
      list.replaceChildren(
        ...(entries.length === 0
          ? [el("p", "empty", "No apps are playing sound")]
          : entries.map((e) => {
              const row = make_row(e);
              rows.set(e.key, row);
              return row.el;
            })),
      );
      ctx.lay_out();
    }
    for (const e of entries) {
      const row = rows.get(e.key);
      if (!row || ctx.now() - row.changed_at < ROW_HOLD_MS) continue;
      row.slider.value = String(Math.round(e.volume * 100));
      row.mute.setAttribute("aria-pressed", String(e.muted));
    }
  }

  function read(): void {
    poll?.();
    poll = null;
    if (box.hidden) return;
    void ctx
      .call("mixer_state")
      .then(
        (v) => draw(read_mixer(v)),
        () => draw([]),
      )
      .finally(() => {
        if (!box.hidden) poll = ctx.later(read, MIXER_POLL_MS);
      });
  }
  function read_peak(): void {
    peak?.();
    peak = null;
    if (box.hidden) return;
    const take = (v: unknown) => {
      const p = typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
      meter_fill.style.width = `${Math.round(p * 100)}%`;
      if (!box.hidden) peak = ctx.later(read_peak, PEAK_AGAIN_MS);
    };
    void ctx.call("media_peak").then(take, () => take(0));
  }

  function show(on: boolean): void {
    if (box.hidden === !on) return;
    box.hidden = !on;
    open_button.setAttribute("aria-expanded", String(on));
    if (on) {
      read();
      read_peak();
    } else {
      poll?.();
      peak?.();
      poll = peak = null;
    }
    ctx.lay_out();
  }
  open_button.addEventListener("click", () => show(box.hidden));
  return { show, shown: () => !box.hidden, on_close: () => show(false) };
}
