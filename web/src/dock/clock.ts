// The dock's clock: the time over the date, redrawn on each minute boundary; `clock24` chooses the
// 24-hour format (else the locale's). Shown unless `clock` is switched off.

import { type DockPage, place_in } from "./page";

// Formats made once per locale and hour cycle: making one costs far more than using it, and the
// clock is drawn again with every redraw of the row.
const formats = new Map<string, { time: Intl.DateTimeFormat; date: Intl.DateTimeFormat }>();

export function clock_texts(now: Date, h24: boolean, locale?: string): { time: string; date: string } {
  const key = `${locale ?? ""}|${h24}`;
  let f = formats.get(key);
  if (!f) {
    f = {
      time: new Intl.DateTimeFormat(
        locale,
        h24 ? { hour: "2-digit", minute: "2-digit", hourCycle: "h23" } : { hour: "numeric", minute: "2-digit" },
      ),
      date: new Intl.DateTimeFormat(locale, { day: "numeric", month: "numeric", year: "numeric" }),
    };
    formats.set(key, f);
  }
  return { time: f.time.format(now), date: f.date.format(now) };
}

export function mount_clock(page: DockPage, now: () => Date = () => new Date()): void {
  const el = document.createElement("div");
  el.className = "clock";
  el.setAttribute("role", "timer");
  const time = document.createElement("span");
  time.className = "time";
  const date = document.createElement("span");
  date.className = "date";
  el.append(time, date);
  let timer: ReturnType<typeof setTimeout> | null = null;

  function draw(): void {
    const t = clock_texts(now(), page.config.clock24 === true);
    time.textContent = t.time;
    date.textContent = t.date;
    el.setAttribute("aria-label", `${t.time}, ${t.date}`);
  }

  function tick(): void {
    draw();
    const d = now();
    // The next minute boundary, and 20 ms past it.
    const wait = 60_000 - (d.getSeconds() * 1000 + d.getMilliseconds()) + 20;
    timer = setTimeout(tick, wait);
  }

  page.on_draw(() => {
    const on = page.config.clock !== false;
    if (on) {
      place_in(page.el.trail, el, 3);
      if (!timer) tick();
    } else if (!on && el.parentElement) {
      el.remove();
      if (timer) clearTimeout(timer);
      timer = null;
    }
    if (on) draw();
  });
}
