// The month card, opened from the clock: a grid of 42 days from the week start (`cal_month`
// tells it, and is asked once at load only for that), the selected day's events under it, the
// arrow and page keys, the month buttons and the button that opens the system's calendar
// flyout. Each opening asks `cal_month` for the grid's days; a reply to an older request, or one
// that arrives after the card closed, is dropped. A "cal" event while open asks again.
import {
  day_key,
  event_colour,
  long_date,
  midnight,
  month_title,
  weekday_name,
  weekday_short,
  type CalEventRec,
} from "./calendar";
import { clock_text } from "./clock";
import type { VaskContext, VaskModule } from "./context";
import { button, el, note_row } from "./dom";
import {
  CELLS,
  day_label,
  grid_first,
  moved,
  month_pick,
  read_month,
  spread,
  time_on_day,
  type MonthLoad,
} from "./month";

export interface MonthCard extends VaskModule {
  /** The card was opened (draws into `body`). */
  open_card(body: HTMLElement): void;
  shown(): boolean;
}

export function mount_month_card(
  ctx: VaskContext,
  hooks: {
    /** Closes the card (a press outside it). */
    close(): void;
    /** Presses there leave the card to its own buttons (the clock, the date). */
    openers(): HTMLElement[];
  },
  at: () => Date = () => new Date(),
): MonthCard {
  let week_start = 1;
  let body: HTMLElement | null = null;
  let shown_month = midnight(at());
  let selected = midnight(at());
  let load: MonthLoad = "loading";
  let by_day = new Map<string, CalEventRec[]>();
  let error: string | null = null;
  let google_auth = false;
  let configured = true;
  let asked = 0;
  let focus_grid = false;

  const open = () => body !== null && body.isConnected;
  const time = (s: number) => clock_text(new Date(s * 1000), ctx.config().clock24 === true);
  const same_month = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth();
  const open_settings = () => void ctx.call("open_settings", { tab: "connections" }).catch(() => {});
  const retry = () => void ctx.call("cal_retry").catch(() => {});

  async function ask(): Promise<void> {
    const me = ++asked;
    const first = grid_first(shown_month, week_start);
    const range = { from: first.getTime() / 1000, to: midnight(first, CELLS).getTime() / 1000 };
    try {
      const reply = read_month(await ctx.call("cal_month", range));
      if (me !== asked || !open()) return;
      if (!reply) throw "unreadable reply";
      if (reply.week_start !== week_start) {
        week_start = reply.week_start;
        return void ask();
      }
      by_day = spread(reply.events);
      error = reply.error;
      google_auth = reply.google_auth;
      configured = reply.configured;
      load = reply.loaded ? "ready" : "loading";
    } catch (e) {
      if (me !== asked || !open()) return;
      if (load !== "ready") load = "error";
      void ctx.call("log", { msg: `calendar month: ${String(e)}` }).catch(() => {});
    }
    draw();
  }

  function show(month: Date, day: Date): void {
    const reload = !same_month(month, shown_month);
    shown_month = new Date(month.getFullYear(), month.getMonth(), 1);
    selected = day;
    if (reload) {
      load = "loading";
      by_day = new Map();
      void ask();
    }
    draw();
  }

  function select(day: Date): void {
    focus_grid = true;
    show(day, day);
  }

  function draw_grid(): HTMLElement {
    const grid = el("div", "cmgrid");
    grid.setAttribute("role", "grid");
    grid.setAttribute("aria-label", month_title(shown_month));
    const head = el("div", "cmrow cmhead");
    head.setAttribute("role", "row");
    for (let i = 0; i < 7; i++) {
      const d = (week_start + i) % 7;
      const h = el("span", "cmwd", weekday_short(d));
      h.setAttribute("role", "columnheader");
      h.setAttribute("aria-label", weekday_name(d));
      head.append(h);
    }
    grid.append(head);
    const today = midnight(at());
    const first = grid_first(shown_month, week_start);
    for (let r = 0; r < 6; r++) {
      const row = el("div", "cmrow");
      row.setAttribute("role", "row");
      for (let c = 0; c < 7; c++) {
        const d = midnight(first, r * 7 + c);
        const n = by_day.get(day_key(d))?.length ?? 0;
        const b = el("button", "cmday", String(d.getDate()));
        b.type = "button";
        b.setAttribute("role", "gridcell");
        b.dataset.day = day_key(d);
        const is_sel = day_key(d) === day_key(selected);
        const is_today = day_key(d) === day_key(today);
        b.tabIndex = is_sel ? 0 : -1;
        b.setAttribute("aria-selected", String(is_sel));
        if (is_today) b.setAttribute("aria-current", "date");
        if (!same_month(d, shown_month)) b.classList.add("other");
        if (load === "ready" && n > 0) b.append(el("i", "cmdot"));
        b.setAttribute("aria-label", day_label(d, n, load, is_today));
        b.addEventListener("click", () => select(d));
        row.append(b);
      }
      grid.append(row);
    }
    grid.addEventListener("keydown", (e) => {
      const to = moved(selected, e.key);
      if (!to) return;
      e.preventDefault();
      select(to);
    });
    return grid;
  }

  const state_row = (text: string, act: string, fn: () => void, tip = "") => note_row("cmstate", text, act, fn, tip);

  function draw_day(): HTMLElement {
    const date = long_date(selected);
    const wrap = el("div", "cmdaylist");
    const list = el("ul", "cmevents");
    list.setAttribute("aria-label", `Events on ${date}`);
    wrap.append(el("h3", "cmdate", date), list);
    if (load === "loading") list.append(el("li", "cmnote", "Loading events."));
    else if (load === "error") list.append(state_row("Could not load events.", "Retry", () => void ask()));
    else {
      if (error !== null)
        list.append(
          state_row(
            "Could not read calendar.",
            google_auth ? "Connect" : "Retry",
            google_auth ? open_settings : retry,
            error,
          ),
        );
      const evs = by_day.get(day_key(selected)) ?? [];
      for (const e of evs) {
        const row = el("li", "cmev");
        const bar = el("i", "cmbar");
        bar.style.background = event_colour(e);
        const when = time_on_day(e, selected, time);
        const title = e.title || "Event";
        row.append(bar, el("span", "cmwhen", when), el("span", "cmname", title));
        const link = e.join || e.url;
        if (link) {
          const b = el("button", "cmopen");
          b.type = "button";
          b.setAttribute("aria-label", `${when}, ${title}. ${e.join ? "Join" : "Open"}`);
          b.title = e.join ? "Join the meeting" : "Open the event";
          b.addEventListener("click", () => void ctx.call("open_url", { url: link }).catch(() => {}));
          row.append(b);
        }
        list.append(row);
      }
      if (evs.length === 0) {
        if (!configured) list.append(state_row("No calendar linked yet.", "Connect", open_settings));
        else
          list.append(
            el("li", "cmnote", day_key(selected) === day_key(at()) ? "Nothing on today." : "No events on this day."),
          );
      }
    }
    return wrap;
  }

  function draw(): void {
    if (!body || !open()) return;
    const head = el("div", "cmtop");
    const prev = button("cmprev", "Previous month");
    prev.textContent = "‹";
    const next = button("cmnext", "Next month");
    next.textContent = "›";
    const flyout = button("cmflyout", "Open the calendar and notifications");
    flyout.textContent = "Calendar";
    prev.addEventListener("click", () => {
      const m = new Date(shown_month.getFullYear(), shown_month.getMonth() - 1, 1);
      show(m, month_pick(m, at()));
    });
    next.addEventListener("click", () => {
      const m = new Date(shown_month.getFullYear(), shown_month.getMonth() + 1, 1);
      show(m, month_pick(m, at()));
    });
    // The flyout's address is not a web address: the shell opens it, `open_url` would refuse it.
    flyout.addEventListener("click", () => void ctx.call("launch", { path: "ms-actioncenter:" }).catch(() => {}));
    head.append(prev, el("h3", "cmtitle", month_title(shown_month)), next, flyout);
    const had_focus =
      document.activeElement instanceof HTMLElement && document.activeElement.classList.contains("cmday");
    body.replaceChildren(head, draw_grid(), draw_day());
    if (focus_grid || had_focus) body.querySelector<HTMLElement>('.cmday[tabindex="0"]')?.focus();
    focus_grid = false;
    ctx.lay_out();
  }

  document.addEventListener(
    "pointerdown",
    (e) => {
      if (!body || !open() || !(e.target instanceof Node)) return;
      const card = body.parentElement ?? body;
      if (card.contains(e.target) || hooks.openers().some((o) => o.contains(e.target as Node))) return;
      hooks.close();
    },
    true,
  );
  ctx.listen("cal", () => {
    if (open()) void ask();
  });

  // Only the week start, so that the first opening draws the right columns.
  void ctx
    .call("cal_month", { from: 0, to: 0 })
    .then((v) => {
      const r = read_month(v);
      if (r && !open()) week_start = r.week_start;
    })
    .catch(() => {});

  return {
    open_card(b) {
      body = b;
      b.classList.add("month");
      const today = midnight(at());
      shown_month = new Date(today.getFullYear(), today.getMonth(), 1);
      selected = today;
      load = "loading";
      by_day = new Map();
      error = null;
      draw();
      void ask();
    },
    shown: open,
    on_close: () => {
      body = null;
      asked++;
    },
  };
}
