// "Who joins you" (the meeting widget's words view): who joins the coming meeting (the one the
// meeting chip shows) and when, with its colour bar, place and Join button; "No calendar linked
// yet." with Connect, or "Nothing else today". A box too short for its lines puts who and the
// verb on one line and the day into the time line. A press opens the month card. Redrawn when
// the meeting, the calendar or the minute changes.
import { view_shown, widgets_of } from "../shared/models/widgets";
import { event_colour, midnight, short_date, type CalEventRec } from "./calendar";
import type { CalendarView } from "./calendar_view";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { button, el, note_row } from "./dom";
import { icon } from "./icons";

const LINE_HEIGHT = 19;
/** The words' padding above and below (see .wjbody). */
const PADDING = 20;
const CALENDAR_GLYPH = "M3 3.5h10v10H3zM3 6.5h10M5.5 2v3M10.5 2v3";

export interface WhoJoins {
  who: string[];
  verb: string;
  title: string;
  time: string;
  /** Beside the time: the day word and the place. */
  aside: string[];
  /** The time line's one-line form, with the day in it ("Tomorrow, 10:00 - 11:00"). */
  line: string;
  place: string;
  label: string;
  live: boolean;
}

/** The words for meeting `e` at `now` (seconds); `t` writes a time in the vask's clock format. */
export function who_joins(e: CalEventRec, now: number, t: (sec: number) => string): WhoJoins {
  const live = e.start <= now && now < e.end;
  const people = e.people.map((p) => p.trim()).filter((p) => p !== "");
  const n = people.length + Math.max(0, Math.floor(e.others) || 0);
  const first = (p: string) => p.split(/\s+/)[0] ?? p;
  let who: string[] = [];
  let verb: string;
  if (n === 0 || people.length === 0) verb = live ? "Now:" : "Next:";
  else if (n === 1) {
    who = [people[0]!];
    verb = live ? "with you now" : "joins you for";
  } else {
    const two = people.length === 2 && n === 2;
    who = [first(people[0]!), "and", two ? first(people[1]!) : `${n - 1} others`];
    verb = live ? "with you now" : "join you for";
  }
  const title = e.title || "Event";
  const at = new Date(now * 1000);
  const days = Math.round((midnight(new Date(e.start * 1000)).getTime() - midnight(at).getTime()) / 86_400_000);
  const day = days === 0 ? "Today" : days === 1 ? "Tomorrow" : short_date(new Date(e.start * 1000));
  const time = live ? `Now - ${t(e.end)}` : `${t(e.start)} - ${t(e.end)}`;
  const place = e.place.trim();
  const aside = [...(!live && days !== 0 ? [day] : []), ...(place ? [place] : [])];
  const range = `${t(e.start)} - ${t(e.end)}`;
  const line = live ? `Now until ${t(e.end)}` : days !== 0 ? `${day}, ${range}` : range;
  const when = live ? `now, until ${t(e.end)}` : `${day}, ${t(e.start)} to ${t(e.end)}`;
  const label =
    `${who.length > 0 ? `${who.join(" ")} ` : ""}${verb.endsWith(":") ? verb : `${verb}:`} ${title}, ${when}` +
    `${place ? `, ${place}` : ""}. Open the calendar.`;
  return { who, verb, title, time, aside, line, place, label, live };
}

/** The coming meeting: the earliest timed event of today that has not ended. */
export function coming_meeting(events: CalEventRec[], now: number): CalEventRec | null {
  return events.filter((e) => !e.all_day && e.end > now).sort((a, b) => a.start - b.start)[0] ?? null;
}

export function mount_who_joins(
  ctx: VaskContext,
  parent: HTMLElement,
  calendar: CalendarView,
  open_month: () => void,
  wall: () => number = () => Date.now(),
  /** The inner height of the card (measured by default). */
  height?: () => number,
): VaskModule & { card: HTMLElement } {
  const card = el("section", "card meetw");
  card.dataset.view = "meet/large/words";
  card.dataset.region = "meetw";
  card.hidden = true;
  parent.append(card);
  let drawn = "";
  const t = (s: number) => clock_text(new Date(s * 1000), ctx.config().clock24 === true);

  function draw(): void {
    const s = calendar.state();
    const wanted = view_shown(widgets_of({ ...ctx.config() }), "meet", "large", "words");
    const was = card.hidden;
    card.hidden = !wanted || !s;
    if (!s || card.hidden) {
      if (was !== card.hidden) ctx.lay_out();
      return;
    }
    const now = Math.floor(wall() / 1000);
    const e = s.stale ? null : coming_meeting(s.today, now);
    const inner = height ? height() : card.clientHeight - PADDING;
    const key = JSON.stringify([s.configured, e, Math.floor(now / 60), ctx.config().clock24, inner]);
    if (key === drawn && was === card.hidden) return;
    drawn = key;
    if (!s.configured) {
      const row = note_row("wjnote", "No calendar linked yet.", "Connect", () => {
        void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
      });
      card.replaceChildren(el("ul", "wjlist"));
      card.firstElementChild!.append(row);
    } else if (!e) {
      const b = button("wjbody", "Nothing else today. Open the calendar.");
      b.title = "";
      b.append(el("span", "wjverb", "Nothing else today"));
      b.addEventListener("click", open_month);
      card.replaceChildren(b);
    } else {
      const w = who_joins(e, now, t);
      const b = button("wjbody", w.label);
      b.title = "";
      if (/^#[0-9a-f]{6}$/i.test(e.colour.trim()) || /^i\d+$/.test(e.cal)) {
        const bar = el("i", "wjbar");
        bar.style.background = event_colour(e);
        b.append(bar);
      }
      const words = el("span", "wjwords");
      // Stacked: who, the verb, the title and the time line; a short box takes the one-line form.
      const rows = (w.who.length > 0 ? 1 : 0) + 3;
      const short = inner > 0 && inner < rows * LINE_HEIGHT;
      words.classList.toggle("short", short);
      const verb = el("span", "wjverb", w.verb);
      if (w.who.length > 0) {
        const who = el("span", "wjwho", w.who.join(" "));
        if (short) {
          const row = el("span", "wjrow");
          row.append(who, " ", verb);
          words.append(row);
        } else words.append(who, verb);
      } else words.append(verb);
      const title = el("span", "wjtitle");
      const glyph = icon("calendar");
      glyph.firstElementChild!.setAttribute("d", CALENDAR_GLYPH);
      const name = el("span", "wjname", w.title);
      name.title = w.title;
      title.append(glyph, name);
      words.append(title);
      const when = el("span", "wjwhen", short ? w.line : w.time);
      for (const a of short ? (w.place ? [w.place] : []) : w.aside) when.append(el("span", "wjaside", a));
      words.append(when);
      b.append(words);
      b.addEventListener("click", open_month);
      card.replaceChildren(b);
      if (e.join) {
        const j = button(`wjjoin${w.live ? " live" : ""}`, `Join ${e.title || "the meeting"}`);
        j.textContent = "Join";
        j.addEventListener("click", () => void ctx.call("open_url", { url: e.join }).catch(() => {}));
        card.append(j);
      }
    }
    ctx.lay_out();
  }
  calendar.follow(draw);
  return { card, on_config: draw, on_open: draw };
}
