// The vask's quick timer: a length picked from 5, 10 and 25 minutes or typed (1 to 180 whole
// minutes), and the time left as the closed face shows it.

export const TIMER_CHOICES = [5, 10, 25] as const;
export const TIMER_MAX_MINUTES = 180;

/** A typed length in whole minutes, or null when it is none (empty, not a number, out of 1..180). */
export function timer_minutes(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,3}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= TIMER_MAX_MINUTES ? n : null;
}

/** "4:59", "59:00", "2:05:00": the time left, rounded up to the second. */
export function time_left_text(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = s < 10 ? `0${s}` : String(s);
  if (h > 0) return `${h}:${m < 10 ? `0${m}` : m}:${ss}`;
  return `${m}:${ss}`;
}
