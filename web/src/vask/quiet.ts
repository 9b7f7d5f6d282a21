// The Quiet toggle: quiet is on while the configuration's `focus` is on or the time lies in the
// quiet hours (`quietFrom`..`quietTo`). The button switches `focus`. When quiet turns on, the
// main vask also holds Windows' Do Not Disturb, but only with `dndAlso`; when it turns off it
// releases what it held. Windows' own mode word ("off", "priority", "alarms", "unknown") is
// followed through `dnd_state` and `dnd-state`, and named in the button's title.
import type { ClosedItems } from "./closed_items";
import type { Config, VaskContext, VaskModule } from "./context";
import { button, record } from "./dom";
import { icon } from "./icons";

export type DndWord = "off" | "priority" | "alarms" | "unknown";

function word_of(v: unknown): DndWord {
  return v === "off" || v === "priority" || v === "alarms" ? v : "unknown";
}

function minutes_of(t: unknown): number | null {
  if (typeof t !== "string") return null;
  const m = /^(\d{1,2}):(\d{2})$/.exec(t);
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h < 24 && min < 60 ? h * 60 + min : null;
}

/** Quiet by the switch or the quiet hours (a window past midnight wraps; equal or missing times: none). */
export function quiet_now(cfg: Readonly<Config>, at: Date): boolean {
  if (cfg.focus === true) return true;
  const from = minutes_of(cfg.quietFrom);
  const to = minutes_of(cfg.quietTo);
  if (from === null || to === null || from === to) return false;
  const now = at.getHours() * 60 + at.getMinutes();
  return from < to ? now >= from && now < to : now >= from || now < to;
}

/** The toggle's title for the switch, the word and the kept note. */
export function quiet_title(focus: boolean, dnd_also: boolean, word: DndWord, note: string): string {
  const windows_on = word === "priority" || word === "alarms";
  if (!focus)
    return `Quiet is off. ${windows_on ? "Windows Do Not Disturb is on." : "Larkspan only; Windows is not changed"}`;
  const extra =
    dnd_also && note !== ""
      ? note
      : windows_on
        ? "Windows Do Not Disturb is on too."
        : word === "off"
          ? "Windows still shows notifications."
          : "";
  return ["Quiet is on.", extra, "Click to turn it off."].filter((x) => x !== "").join(" ");
}

export interface QuietToggle extends VaskModule {
  toggle: HTMLButtonElement;
  quiet(): boolean;
  word(): DndWord;
}

export function mount_quiet(
  ctx: VaskContext,
  chips: HTMLElement,
  items: ClosedItems,
  changed: (quiet: boolean) => void,
  at: () => Date = () => new Date(),
): QuietToggle {
  const toggle = button("chip tog quiet", "Quiet", "moon");
  toggle.dataset.view = "focus/large/";
  toggle.setAttribute("aria-pressed", "false");
  chips.append(toggle);
  let word: DndWord = "unknown";
  let note = "";
  let was: boolean | null = null;
  let minute: (() => void) | null = null;

  function hold_windows(on: boolean): void {
    ctx
      .call("dnd_quiet", { on })
      .then((v) => {
        const r = record(v) ?? {};
        word = word_of(r.windows);
        const state = typeof r.state === "string" ? r.state : "";
        const n = typeof r.note === "string" ? r.note : "";
        note = on ? (state !== "set" ? n : "") : state === "not-followed" ? n : "";
        draw();
      })
      .catch(() => {});
  }

  function draw(): void {
    const cfg = ctx.config();
    const q = quiet_now(cfg, at());
    if (ctx.is_main && ctx.native && was !== null && q !== was) {
      if (!q) hold_windows(false);
      else if (cfg.dndAlso === true) hold_windows(true);
    }
    was = q;
    toggle.setAttribute("aria-pressed", String(q));
    toggle.title = quiet_title(q, cfg.dndAlso === true, word, note);
    document.documentElement.toggleAttribute("data-quiet", q);
    items.redraw("focus");
    changed(q);
    minute?.();
    minute =
      minutes_of(cfg.quietFrom) !== null
        ? ctx.later(draw, 60_000 - (at().getSeconds() * 1000 + at().getMilliseconds()))
        : null;
  }

  toggle.addEventListener("click", () => {
    void ctx.save({ focus: ctx.config().focus !== true }).then(draw);
  });
  toggle.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void ctx
      .call("menu_popup", { items: [{ text: "Windows Do Not Disturb settings", id: 1 }] })
      .then((id) => {
        if (id === 1) return ctx.call("dnd_open");
      })
      .catch(() => {});
  });
  items.register("focus", (span) => {
    span.replaceChildren(...(was ? [icon("moon")] : []));
  });

  const read_word = () =>
    void ctx.call("dnd_state").then(
      (v) => {
        word = word_of(v);
        draw();
      },
      () => {},
    );
  if (ctx.is_main) {
    ctx.listen("dnd-state", (v) => {
      word = word_of(v);
      draw();
    });
    ctx.listen("resumed", read_word);
    read_word();
  }
  draw();
  return { toggle, quiet: () => was === true, word: () => word, on_config: draw };
}
