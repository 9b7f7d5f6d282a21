// The vask's clock: the time as the closed face and the clock chip show it, the day line, the
// week strip, and how long until the next redraw (each minute boundary, a little after it).

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
/** Past the minute boundary, so that the clock never shows the minute that just ended. */
export const CLOCK_LATE_MS = 20;

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** "14:05" with `clock24`, else "2:05 PM". */
export function clock_text(at: Date, clock24: boolean): string {
  const h = at.getHours();
  const m = pad2(at.getMinutes());
  if (clock24) return `${pad2(h)}:${m}`;
  return `${h % 12 === 0 ? 12 : h % 12}:${m} ${h < 12 ? "AM" : "PM"}`;
}

/** "Mon 14 Dec". */
export function day_text(at: Date): string {
  return `${DAYS[at.getDay()]} ${at.getDate()} ${MONTHS[at.getMonth()]}`;
}

/** The week from Monday that holds `at`: each day's short name and date, today marked. */
export function week_strip(at: Date): Array<{ day: string; date: number; today: boolean }> {
  const monday = new Date(at.getFullYear(), at.getMonth(), at.getDate() - ((at.getDay() + 6) % 7));
  return Array.from({ length: 7 }, (_, i) => {
    const d = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i);
    return { day: (DAYS[d.getDay()] ?? "").slice(0, 2), date: d.getDate(), today: i === (at.getDay() + 6) % 7 };
  });
}

/** Milliseconds until the next redraw: the next minute boundary plus 20. */
export function next_redraw_ms(at: Date): number {
  return 60_000 - (at.getSeconds() * 1000 + at.getMilliseconds()) + CLOCK_LATE_MS;
}
