// The panel's today list (the meeting widget's list view): the heading with today's date (or
// tomorrow's when only tomorrow has a meeting), up to two timed events not yet over, each with
// its colour, title, time range and a Join or Open button, and the single state row while the
// calendar is missing, faulty, loading or has nothing left today.
import { view_shown, widgets_of } from "../shared/models/widgets";
import { event_colour, today_list } from "./calendar";
import type { CalendarView } from "./calendar_view";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { button, el, note_row } from "./dom";

const NOTES = {
  nocal: "No calendar linked yet.",
  nothing: "Nothing else today",
  fault: "Could not read calendar.",
  loading: "Loading events.",
} as const;

export function mount_today_list(
  ctx: VaskContext,
  parent: HTMLElement,
  calendar: CalendarView,
  at: () => Date = () => new Date(),
): VaskModule & { card: HTMLElement } {
  const card = el("section", "card todayl");
  card.dataset.view = "meet/large/list";
  card.dataset.region = "today";
  card.hidden = true;
  const heading = el("h2", "ctitle");
  const list = el("ul", "tlrows");
  card.append(heading, list);
  parent.append(card);
  let drawn = "";

  const time = (s: number) => clock_text(new Date(s * 1000), ctx.config().clock24 === true);
  const open_url = (url: string) => void ctx.call("open_url", { url }).catch(() => {});
  const connect = () => void ctx.call("open_settings", { tab: "connections" }).catch(() => {});

  const note = (text: string, act = "", fn?: () => void, tip = "") => note_row("tlnote", text, act, fn, tip);

  function draw(): void {
    const s = calendar.state();
    const wanted = view_shown(widgets_of({ ...ctx.config() }), "meet", "large", "list");
    const was = card.hidden;
    card.hidden = !wanted || !s;
    if (!s || card.hidden) {
      if (was !== card.hidden) ctx.lay_out();
      return;
    }
    const now = at();
    const t = today_list(s, Math.floor(now.getTime() / 1000), now, time);
    const key = JSON.stringify([t, ctx.config().clock24]);
    if (key === drawn && was === card.hidden) return;
    drawn = key;
    heading.textContent = t.heading;
    list.setAttribute("aria-label", t.label);
    if (t.note === "nocal") list.replaceChildren(note(NOTES.nocal, "Connect", connect));
    else if (t.note === "fault")
      list.replaceChildren(note(NOTES.fault, s.google_auth ? "Connect" : "Retry", calendar.fix, s.error ?? ""));
    else if (t.note !== "") list.replaceChildren(note(NOTES[t.note]));
    else
      list.replaceChildren(
        ...t.rows.map((r) => {
          const li = el("li", "tlrow");
          const bar = el("i", "tlbar");
          bar.style.background = event_colour(r.ev);
          const title = el("span", "tltitle", r.ev.title || "Event");
          title.title = r.ev.title || "Event";
          li.append(bar, title, el("span", "tlrange", r.range));
          const link = r.ev.join || r.ev.url;
          if (link) {
            const word = r.ev.join ? "Join" : "Open";
            const b = button(
              `tlopen${r.live ? " live" : ""}`,
              `${word} ${r.ev.title || (r.ev.join ? "the meeting" : "the event")}`,
            );
            b.textContent = word;
            b.addEventListener("click", () => open_url(link));
            li.append(b);
          }
          return li;
        }),
      );
    ctx.lay_out();
  }
  calendar.follow(draw);
  return { card, on_config: draw, on_open: draw };
}
