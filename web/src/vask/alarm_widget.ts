// The alarm widget in its place of the vask and what goes with it: three views (ringing, the
// editor, the list of the first two alarms with their switches), the all-alarms card, the chip
// and the tile with the next alarm. The list, its saves and ringing are the alarm ring's; this
// module draws them and turns presses into changes.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { AlarmRing } from "./alarm_ring";
import {
  MAX_ALARMS,
  edit_alarm,
  format_time,
  new_alarm,
  next_alarm,
  parse_time,
  repeat_text,
  step_time,
  switch_alarm,
  time_until,
  type Alarm,
  type Repeat,
} from "./alarms";
import type { VaskContext, VaskModule } from "./context";
import { button, el, view_shell } from "./dom";

const SHOWN = 2;
const REPEATS: Array<[Repeat, string]> = [
  ["once", "Once"],
  ["daily", "Every day"],
  ["weekdays", "Weekdays"],
  ["days", "Days"],
];
const MONDAY_FIRST = [1, 2, 3, 4, 5, 6, 0];
const DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

interface Editing {
  id: string | null;
  h: number;
  m: number;
  text: string;
  label: string;
  rep: Repeat;
  days: number[];
  invalid: "" | "time" | "days";
}

export interface AlarmWidget extends VaskModule {
  widget: HTMLElement;
  chip: HTMLButtonElement;
  tile: HTMLButtonElement;
  /** The all-alarms card was opened: draws into `body`. */
  open_card(body: HTMLElement): void;
  /** Opens the editor (null: a new alarm). */
  edit(id: string | null): void;
}

export function mount_alarm_widget(
  ctx: VaskContext,
  parts: { cards: HTMLElement; chips: HTMLElement; tiles: HTMLElement },
  ring: AlarmRing,
  card: { open(): void; close(): void },
  wall: () => number = () => Date.now(),
): AlarmWidget {
  const widget = view_shell("section", "card alw", "alarm/large/list", parts.cards);
  widget.dataset.region = "alarm";

  const chip = view_shell("button", "chip alchip", "alarm/large/chip", parts.chips);
  const tile = view_shell("button", "tile altile", "alarm/large/tile", parts.tiles);
  chip.addEventListener("click", () => card.open());
  tile.addEventListener("click", () => card.open());

  let editing: Editing | null = null;
  let card_body: HTMLElement | null = null;
  let focus_after: string | null = null;

  const layout = () => widgets_of({ ...ctx.config() });
  const text_of = (a: Pick<Alarm, "h" | "m">) => ring.time_text(a);

  function row(a: Alarm): HTMLElement {
    const r = el("div", a.on ? "alrow" : "alrow off");
    r.setAttribute("role", "listitem");
    const rep = repeat_text(a);
    const time = text_of(a);
    const open = el("button", "aledit");
    open.type = "button";
    open.dataset.id = a.id;
    open.title = "Edit this alarm";
    open.setAttribute("aria-label", `Edit alarm ${time}${a.label ? `, ${a.label}` : ""}, ${rep.text}`);
    const h12 = ring.h12();
    const plain = format_time(a.h, a.m, h12, ring.labels());
    const [digits, period] = h12
      ? [plain.slice(0, plain.indexOf(" ")), plain.slice(plain.indexOf(" ") + 1)]
      : [plain, ""];
    const when = el("span", "altime", digits);
    if (period) when.append(el("span", "alperiod", period));
    const words = el("span", "alwords");
    words.append(el("span", "allabel", a.label || "Alarm"));
    const rep_el = a.rep === "once" ? null : el("span", "alrep", rep.text);
    if (rep_el) words.append(rep_el);
    open.append(when, words);
    const sw = el("button", "alswitch");
    sw.type = "button";
    sw.setAttribute("role", "switch");
    sw.setAttribute("aria-checked", String(a.on));
    sw.setAttribute("aria-label", `Alarm ${time}${a.label ? `, ${a.label}` : ""}, ${a.on ? "on" : "off"}`);
    sw.title = a.on ? "Turn this alarm off" : "Turn this alarm on";
    sw.addEventListener("click", () => {
      focus_after = `[data-switch="${a.id}"]`;
      ring.change(ring.list().map((x) => (x.id === a.id ? switch_alarm(x, !x.on, wall()) : x)));
    });
    sw.dataset.switch = a.id;
    open.addEventListener("click", () => {
      card.close();
      edit(a.id);
    });
    r.append(open, sw);
    if (rep_el && rep.short) {
      // Several days: the two-letter names, then the count, when the names do not fit.
      queueMicrotask(() => {
        if (rep_el.scrollWidth > rep_el.clientWidth) rep_el.textContent = rep.short!;
        if (rep_el.scrollWidth > rep_el.clientWidth) rep_el.textContent = rep.count!;
      });
    }
    return r;
  }

  function add_button(cls = "aladd"): HTMLButtonElement {
    const b = button(cls, "Add alarm");
    b.textContent = "+";
    b.disabled = ring.list().length >= MAX_ALARMS;
    b.addEventListener("click", () => {
      card.close();
      edit(null);
    });
    return b;
  }

  function list_view(): HTMLElement[] {
    const list = ring.list();
    const head = el("div", "alhead");
    head.append(el("h2", "ctitle", "Alarms"), el("span", "alcount", String(list.length)));
    const seen = ring.seen() || !ctx.native;
    if (list.length > SHOWN && seen) {
      const more = button("almore", `Show all ${list.length} alarms`);
      more.textContent = `+${list.length - SHOWN} more`;
      more.addEventListener("click", () => card.open());
      head.append(more);
    }
    head.append(add_button());
    if (!seen) {
      const got = el("button", "algot", "Got it");
      got.type = "button";
      got.addEventListener("click", () => ring.change(ring.list(), true));
      const notice = el("div", "alnotice");
      notice.append(
        el("p", "", "Alarms ring only while this PC is on and Larkspan is running. They do not wake the PC."),
        got,
      );
      return [head, notice];
    }
    if (list.length === 0) return [head, el("p", "empty", "No alarms yet. Press + to add one.")];
    const rows = el("div", "alrows");
    rows.setAttribute("role", "list");
    rows.append(...list.slice(0, SHOWN).map(row));
    if (list.length === 1) rows.append(add_button("aladd cell"));
    return [head, rows];
  }

  function ringing_view(ids: string[]): HTMLElement[] {
    const first = ring.list().find((a) => a.id === ids[0]);
    const snooze = button("alsnooze", "Snooze for 5 minutes");
    snooze.textContent = "Snooze 5 min";
    snooze.addEventListener("click", () => ring.snooze());
    const stop = button("alstop", "Stop the alarm");
    stop.textContent = "Stop";
    stop.addEventListener("click", () => ring.stop());
    const acts = el("div", "alacts");
    acts.append(snooze, stop);
    return [
      el("h2", "ctitle", "Alarm"),
      el("p", "alringing", ring.ring_label()),
      el("p", "altime big", first ? text_of(first) : ""),
      acts,
    ];
  }

  function editor_view(e: Editing): HTMLElement[] {
    const head = el("div", "alhead");
    const cancel = el("button", "alcancel", "Cancel");
    cancel.type = "button";
    cancel.addEventListener("click", () => close_editor());
    const save = el("button", "alsave", "Save");
    save.type = "button";
    save.setAttribute("aria-label", "Save alarm");
    save.addEventListener("click", () => save_editor());
    head.append(el("h2", "ctitle", e.id ? "Edit alarm" : "New alarm"), cancel, save);

    const time = el("input", "altimef");
    time.type = "text";
    time.maxLength = 12;
    time.value = e.text;
    time.setAttribute("aria-label", "Alarm time. Up and Down change it; Shift for five minutes");
    time.title = ring.h12() ? "For example 7:30 AM" : "For example 07:30";
    if (e.invalid === "time") time.setAttribute("aria-invalid", "true");
    time.addEventListener("input", () => void (e.text = time.value));
    time.addEventListener("keydown", (k) => {
      if (k.key !== "ArrowUp" && k.key !== "ArrowDown") return;
      k.preventDefault();
      const now = parse_time(time.value, { h12: ring.h12(), pm: e.h >= 12 }) ?? { h: e.h, m: e.m };
      const colon = time.value.search(/[:.]/);
      const part = colon < 0 || (time.selectionStart ?? 0) <= colon ? "h" : "m";
      const next = step_time(now, part, k.key === "ArrowUp" ? 1 : -1, k.shiftKey);
      e.h = next.h;
      e.m = next.m;
      e.text = time.value = text_of(next);
      const c = time.value.indexOf(":");
      if (part === "h") time.setSelectionRange(0, c);
      else time.setSelectionRange(c + 1, c + 3);
    });
    const label = el("input", "allabelf");
    label.type = "text";
    label.maxLength = 40;
    label.value = e.label;
    label.placeholder = "Label (optional)";
    label.setAttribute("aria-label", "Label, optional");
    label.addEventListener("input", () => void (e.label = label.value));
    for (const f of [time, label])
      f.addEventListener("keydown", (k) => {
        if (k.key === "Enter") save_editor();
      });
    const fields = el("div", "alfields");
    fields.append(time, label);
    if (e.id) {
      const del = button("alremove", `Remove alarm ${e.text}`);
      del.textContent = "Remove";
      const id = e.id;
      del.addEventListener("click", () => {
        editing = null;
        ring.change(ring.list().filter((a) => a.id !== id));
        focus_after = ".aladd";
        draw();
      });
      fields.append(del);
    }

    const group = el("div", "alrepeat");
    group.setAttribute("role", "radiogroup");
    group.setAttribute("aria-label", "Repeat");
    const choose = (rep: Repeat) => {
      e.rep = rep;
      if (rep === "days" && e.days.length === 0) e.days = [new Date(wall()).getDay()];
      draw();
      widget.querySelector<HTMLElement>(`.alrepeat [data-rep="${rep}"]`)?.focus();
    };
    REPEATS.forEach(([rep, text], i) => {
      const r = el("button", "alrep", text);
      r.type = "button";
      r.dataset.rep = rep;
      r.setAttribute("role", "radio");
      r.setAttribute("aria-checked", String(e.rep === rep));
      r.tabIndex = e.rep === rep ? 0 : -1;
      r.addEventListener("click", () => choose(rep));
      r.addEventListener("keydown", (k) => {
        const step =
          k.key === "ArrowRight" || k.key === "ArrowDown" ? 1 : k.key === "ArrowLeft" || k.key === "ArrowUp" ? -1 : 0;
        if (!step) return;
        k.preventDefault();
        choose(REPEATS[(i + step + REPEATS.length) % REPEATS.length]![0]);
      });
      group.append(r);
    });
    const out = [head, fields, group];
    if (e.rep === "days") {
      const days = el("div", "aldays");
      days.setAttribute("role", "group");
      days.setAttribute("aria-label", "Days");
      if (e.invalid === "days") days.setAttribute("aria-invalid", "true");
      for (const d of MONDAY_FIRST) {
        const b = el("button", "alday", DAY_NAMES[d]!.slice(0, 2));
        b.type = "button";
        b.setAttribute("aria-label", DAY_NAMES[d]!);
        b.setAttribute("aria-pressed", String(e.days.includes(d)));
        b.addEventListener("click", () => {
          e.days = e.days.includes(d) ? e.days.filter((x) => x !== d) : [...e.days, d].sort((x, y) => x - y);
          draw();
          widget.querySelectorAll<HTMLElement>(".alday")[MONDAY_FIRST.indexOf(d)]?.focus();
        });
        days.append(b);
      }
      out.push(days);
    }
    return out;
  }

  function edit(id: string | null): void {
    const a = id ? ring.list().find((x) => x.id === id) : undefined;
    const base = a ?? { h: 7, m: 0, label: "", rep: "once" as Repeat, days: [] as number[] };
    editing = {
      id: a?.id ?? null,
      h: base.h,
      m: base.m,
      text: text_of(base),
      label: base.label,
      rep: base.rep,
      days: [...base.days],
      invalid: "",
    };
    draw();
    widget.querySelector<HTMLInputElement>(".altimef")?.focus();
  }

  function close_editor(): void {
    const id = editing?.id;
    editing = null;
    focus_after = id ? `.aledit[data-id="${id}"]` : ".aladd";
    draw();
  }

  function save_editor(): void {
    const e = editing;
    if (!e) return;
    const t = parse_time(e.text, { h12: ring.h12(), pm: e.h >= 12 });
    e.invalid = !t ? "time" : e.rep === "days" && e.days.length === 0 ? "days" : "";
    if (!t || e.invalid) return draw();
    const fields = { h: t.h, m: t.m, label: e.label, rep: e.rep, days: e.rep === "days" ? e.days : [] };
    const now = wall();
    const list = ring.list();
    let id = e.id;
    if (id === null) {
      const a = new_alarm(now, fields);
      id = a.id;
      ring.change([...list, a]);
    } else ring.change(list.map((x) => (x.id === id ? edit_alarm(x, fields, now) : x)));
    editing = null;
    focus_after = `.aledit[data-id="${id}"]`;
    draw();
  }

  function next_of(): { a: Alarm; at: number } | null {
    const n = next_alarm(
      ring.list().filter((a) => a.on || a.snz > 0),
      wall(),
    );
    const a = n && ring.list().find((x) => x.id === n.id);
    return n && a ? { a, at: n.at } : null;
  }

  function draw_chip_and_tile(): void {
    const n = next_of();
    const list = layout();
    const when = n ? new Date(n.at) : null;
    const text = when ? text_of({ h: when.getHours(), m: when.getMinutes() }) : "";
    const label = n
      ? `Next alarm ${text}${n.a.label ? `, ${n.a.label}` : ""}. Open alarms`
      : "No alarm set. Open alarms";
    chip.hidden = !view_shown(list, "alarm", "large", "chip");
    chip.textContent = n ? text : "No alarm";
    chip.setAttribute("aria-label", label);
    chip.title = label;
    tile.hidden = !view_shown(list, "alarm", "large", "tile");
    tile.setAttribute("aria-label", label);
    tile.title = label;
    const [digits, period] =
      n && ring.h12()
        ? [text.slice(0, text.indexOf(" ")), text.slice(text.indexOf(" ") + 1)]
        : [n ? text : "No alarm", ""];
    const val = el("span", "tval", digits);
    if (period) val.append(el("span", "alperiod", period));
    tile.replaceChildren(
      el("span", "tname", n?.a.label || "Alarm"),
      val,
      el("span", "tline", n ? time_until(n.at, wall()) : ""),
    );
  }

  function draw(): void {
    const ids = ring.ringing();
    const was_hidden = widget.hidden;
    widget.hidden = !view_shown(layout(), "alarm", "large", "list");
    const view = ids ? "ringing" : editing ? "editor" : "list";
    widget.dataset.face = view;
    // The keyboard stays where it was when a redraw replaces the element under it.
    const had_focus = widget.contains(document.activeElement) ? document.activeElement : null;
    const focus_key =
      had_focus instanceof HTMLElement && had_focus.dataset.switch
        ? `[data-switch="${had_focus.dataset.switch}"]`
        : null;
    const parts_of = view === "ringing" ? ringing_view(ids!) : view === "editor" ? editor_view(editing!) : list_view();
    widget.replaceChildren(...parts_of);
    if (ring.failed()) {
      const row_ = el("div", "alfail");
      row_.setAttribute("role", "status");
      const retry = el("button", "alretry", "Retry");
      retry.type = "button";
      retry.addEventListener("click", () => ring.retry());
      row_.append(el("span", "", "Alarms not saved."), retry);
      widget.append(row_);
    }
    const height = (editing?.rep === "days" && view === "editor" ? 154 : 126) + (ring.failed() ? 28 + 4 : 0);
    widget.style.height = `${height}px`;
    const target = focus_after ?? focus_key;
    focus_after = null;
    if (target) widget.querySelector<HTMLElement>(target)?.focus();
    draw_chip_and_tile();
    if (card_body?.isConnected) draw_card();
    if (was_hidden !== widget.hidden || view === "editor") ctx.lay_out();
  }

  function draw_card(): void {
    if (!card_body) return;
    const list = ring.list();
    const head = el("div", "alhead");
    head.append(el("span", "alcount", `${list.length} alarm${list.length === 1 ? "" : "s"}`), add_button());
    const rows = el("div", "alrows all");
    rows.setAttribute("role", "list");
    rows.setAttribute("aria-label", "All alarms");
    rows.append(...list.map(row));
    card_body.replaceChildren(head, rows);
  }

  widget.addEventListener("keydown", (k) => {
    if (k.key === "Escape" && editing) {
      k.stopPropagation();
      close_editor();
    }
  });
  // While the editor is open only a ring replaces it (typing keeps its caret).
  ring.follow(() => (editing && !ring.ringing() ? draw_chip_and_tile() : draw()));

  return {
    widget,
    chip,
    tile,
    edit,
    open_card(body) {
      card_body = body;
      draw_card();
    },
    on_config: () => draw(),
  };
}
