// Vask message queue: the kinds of short messages the closed vask shows, their rules, the
// builders for meeting, AI-limit and spend messages, and the queue that picks which message
// shows, for how long, which wait, which fold into a reminder and which were seen.

export interface KindInfo {
  pri: number;
  ttl: number;
  on: boolean;
  text: string;
}

export const KINDS: Readonly<Record<string, KindInfo>> = {
  alarm: { pri: 100, ttl: 0, on: true, text: "An alarm rings" },
  rec: { pri: 95, ttl: 0, on: true, text: "A voice note records" },
  meet: { pri: 90, ttl: 0, on: true, text: "A meeting is about to start" },
  ask: { pri: 85, ttl: 0, on: true, text: "Claude Code asks permission" },
  needs: { pri: 80, ttl: 0, on: false, text: "An AI session needs you" },
  capture: { pri: 54, ttl: 0, on: true, text: "An app uses the mic or camera" },
  timerEnd: { pri: 100, ttl: 8000, on: true, text: "A timer or round ends" },
  task: { pri: 60, ttl: 8000, on: true, text: "A task is due" },
  ailimit: { pri: 55, ttl: 8000, on: true, text: "An AI usage limit is near" },
  aireached: { pri: 55, ttl: 8000, on: true, text: "AI limit reached" },
  aiback: { pri: 55, ttl: 8000, on: true, text: "AI limit back" },
  aispend: { pri: 55, ttl: 8000, on: true, text: "API spend nears its budget" },
  rain: { pri: 50, ttl: 8000, on: true, text: "Rain is coming soon" },
  device: { pri: 52, ttl: 8000, on: true, text: "Headphones or a mouse connect" },
  devlow: { pri: 52, ttl: 8000, on: true, text: "A device battery is low" },
  charge: { pri: 52, ttl: 3000, on: true, text: "The charger goes in" },
  disk: { pri: 52, ttl: 8000, on: true, text: "The disk is almost full" },
  toast: { pri: 53, ttl: 8000, on: true, text: "Another app sends a notification" },
  download: { pri: 48, ttl: 8000, on: true, text: "A file downloads" },
  dlprog: { pri: 47, ttl: 0, on: true, text: "A browser download runs" },
  shelf: { pri: 45, ttl: 4000, on: true, text: "A picture is saved to the vask" },
  break: { pri: 30, ttl: 8000, on: true, text: "A short break is suggested" },
  track: { pri: 40, ttl: 4000, on: false, text: "The track changes" },
  timer: { pri: 25, ttl: 0, on: true, text: "A timer or stopwatch runs" },
  build: { pri: 20, ttl: 0, on: true, text: "A build runs" },
  launch: { pri: 99, ttl: 6000, on: true, text: "An app fails to open" },
  hello: { pri: 35, ttl: 5200, on: true, text: "Greet me" },
};

const ALWAYS_ON = new Set(["rec", "launch"]);
export const QUIET_KINDS = new Set(["rec", "alarm", "timerEnd", "timer", "meet", "ask", "needs", "capture"]);
export const URGENT_KINDS = new Set(["alarm", "timerEnd", "ask"]);
export const PERSISTENT_KINDS = new Set(["rec", "capture", "timer", "build"]);
const EXEMPT_KINDS = new Set(["capture", "alarm", "timerEnd", "task", "break", "timer", "rec"]);

export const HOUR_MS = 3_600_000;
export const HOURLY_LIMIT = 6;
const DEFAULT_WAIT_MS = 30_000;
const PUSH_END_MS = 300_000;
const SEEN_KEEP_MS = 7 * 24 * HOUR_MS;
const SEEN_MAX = 300;

export type Switches = Record<string, unknown>;

export interface Message {
  id: string;
  kind: string;
  glyph: string;
  text: string;
  action: string;
  tool?: unknown;
  seenEnds: boolean;
  pri: number;
  ttl: number;
  data?: unknown;
  wait?: number;
  own: boolean;
  setup: boolean;
  count: boolean;
  urgent: boolean;
  until: number;
  valid: (t: number) => boolean;
  fold: boolean;
  folded: boolean;
  persistent: boolean;
  // The app of a notification from another app (for the per-app switches).
  app?: string;
  // The path whose app picture shows beside the text (a notification's app).
  icon?: string;
}

export type MessageFields = Partial<Omit<Message, "kind" | "pri" | "persistent" | "folded">> & {
  [key: string]: unknown;
};

export function make_message(kind: string, fields: MessageFields = {}): Message {
  const info = KINDS[kind];
  const msg: Message = {
    id: kind,
    glyph: kind,
    text: "",
    action: "",
    seenEnds: false,
    ttl: info?.ttl ?? 8000,
    own: false,
    setup: false,
    count: true,
    until: Infinity,
    valid: () => true,
    fold: false,
    ...fields,
    kind,
    pri: info?.pri ?? 0,
    urgent: fields.urgent === true || URGENT_KINDS.has(kind),
    folded: false,
    persistent: PERSISTENT_KINDS.has(kind),
  } as Message;
  return msg;
}

const WORD = /[\p{L}\p{N}]+(?:['’:.][\p{L}\p{N}]+)*/gu;

export function display_time(text: string, action = ""): number {
  const words = (`${text} ${action}`.match(WORD) ?? []).length;
  return Math.min(8000, Math.max(3000, 1500 + 250 * words));
}

// How long a message shows: its kind's display time, or for messages that last as long as their
// cause, the time to read it.
function duration(m: Message): number {
  return m.ttl > 0 ? m.ttl : display_time(m.text, m.action);
}

export function kind_on(kind: string, switches: Switches): boolean {
  if (ALWAYS_ON.has(kind)) return true;
  const v = switches[kind];
  return typeof v === "boolean" ? v : (KINDS[kind]?.on ?? true);
}

export function allowed(m: Message, quiet: boolean, switches: Switches): boolean {
  if (m.own && m.kind !== "shelf") return true;
  if (!kind_on(m.kind, switches)) return false;
  if (m.kind === "toast" && m.app !== undefined && switches["app|" + m.app] === false) return false;
  return m.own || !quiet || QUIET_KINDS.has(m.kind);
}

export function short_title(item: { title?: unknown; name?: unknown }, limit = 30): string {
  const raw = typeof item.title === "string" ? item.title : typeof item.name === "string" ? item.name : "";
  const text = raw.replace(/\s+/g, " ").trim();
  const chars = Array.from(text);
  if (chars.length <= limit) return text;
  let cut = chars.slice(0, limit - 1).join("");
  const blank = cut.lastIndexOf(" ");
  if (blank > limit / 2) cut = cut.slice(0, blank);
  return cut.replace(/[\s,.;:–-]+$/u, "") + "…";
}

export function toast_muted(toast: { title?: unknown }, recent: Array<{ title?: unknown }>, mode: string): boolean {
  if (mode === "priority" || mode === "alarms") return true;
  const t = typeof toast.title === "string" ? toast.title.trim().toLowerCase() : "";
  return recent.some((r) => typeof r.title === "string" && r.title.trim().toLowerCase() === t);
}

export function recent_add<T extends { app?: unknown; id?: unknown }>(list: T[], item: T, n = 10): T[] {
  return [item, ...list.filter((x) => !(x.app === item.app && x.id === item.id))].slice(0, n);
}

// ---------------------------------------------------------------------------------------------
// Builders

export interface CalEvent {
  start: number;
  end?: number;
  title?: string;
  join?: string | null;
  all_day?: boolean;
  cal?: string;
}

export function meeting_message(ev: CalEvent, now: number, name?: string): Message | undefined {
  if (ev.all_day) return undefined;
  const started = now >= ev.start;
  const link = typeof ev.join === "string" && ev.join !== "" ? ev.join : "";
  if (now < ev.start - 600 || now > ev.start + 600) return undefined;
  if (started && !link) return undefined;
  const title = ev.title ?? "";
  const shown = name ?? (title || "Event");
  const cause = `meet|${ev.cal ?? ""}|${title}|${ev.start}`;
  const minutes = Math.max(1, Math.ceil((ev.start - now) / 60));
  return make_message("meet", {
    id: cause + (started ? "|now" : "|soon"),
    text: started ? `${shown} now.` : `${shown} in ${minutes} min.`,
    action: link ? "Join" : "",
    urgent: started && !!link,
    until: (ev.start + (started ? 600 : 0)) * 1000,
    data: { url: link, live: started, cause },
  });
}

export interface Limit {
  service: string;
  label: string;
  pct: number;
  reset: number;
  hit?: number | null;
  tool?: unknown;
}

export interface Reached {
  service: string;
  reset: number;
}

export function ai_limit_messages(
  remembered: unknown,
  save: (reached: Record<string, Reached>) => void,
): (limits: Limit[], now: number, time: (ms: number) => string) => Message[] {
  const reached: Record<string, Reached> = {};
  if (typeof remembered === "object" && remembered !== null) {
    for (const [k, v] of Object.entries(remembered)) {
      const r = v as Partial<Reached>;
      if (typeof r?.service === "string" && typeof r.reset === "number")
        reached[k] = { service: r.service, reset: r.reset };
    }
  }
  // The latest percentage per limit key, read by the messages' validity tests.
  const latest = new Map<string, number>();
  return (limits, now, time) => {
    const out: Message[] = [];
    let changed = false;
    latest.clear();
    for (const lim of limits) {
      const key = `${lim.service}|${lim.label}|${lim.reset}`;
      latest.set(key, lim.pct);
      if (lim.reset <= now) continue;
      if (lim.pct >= 100) {
        out.push(
          make_message("aireached", {
            id: "reached|" + key,
            text: `${lim.service} limit reached. Back at ${time(lim.reset)}.`,
            tool: lim.tool,
            until: lim.reset,
            valid: () => (latest.get(key) ?? 0) >= 100,
          }),
        );
        if (!reached[key]) {
          reached[key] = { service: lim.service, reset: lim.reset };
          changed = true;
        }
      }
      if (typeof lim.hit === "number" && lim.hit > now && lim.hit - now <= HOUR_MS) {
        out.push(
          make_message("ailimit", {
            id: "pace|" + key,
            text: `${lim.service} will run out at about ${time(lim.hit)}.`,
            tool: lim.tool,
            until: lim.reset,
          }),
        );
      }
    }
    const back = new Map<string, number>();
    for (const [key, r] of Object.entries(reached)) {
      if (r.reset > now) continue;
      const clear = limits.filter((l) => l.service === r.service).every((l) => l.pct < 100 || l.reset <= now);
      if (!clear) continue;
      delete reached[key];
      changed = true;
      back.set(r.service, Math.max(back.get(r.service) ?? 0, r.reset));
    }
    for (const [service, reset] of back) {
      out.push(
        make_message("aiback", { id: `back|${service}|${reset}`, text: `${service} is back.`, until: now + HOUR_MS }),
      );
    }
    if (changed) save({ ...reached });
    return out;
  };
}

export interface SpendCard {
  service: string;
  spend?: { amount: number | null; budget?: number | null; month: string } | null;
}

function month_text(now: number): string {
  const d = new Date(now);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}`;
}

export function spend_messages(
  cards: SpendCard[],
  said: string[],
  now: number,
): { messages: Message[]; said: string[] } {
  const out: Message[] = [];
  const next = [...said];
  const month = month_text(now);
  for (const card of cards) {
    const s = card.spend;
    if (!s || typeof s.budget !== "number" || !(s.budget > 0) || s.month !== month || typeof s.amount !== "number")
      continue;
    const pct = (s.amount / s.budget) * 100;
    const key = (level: number) => `${card.service}|${s.month}|${s.budget}|${level}`;
    let level = 0;
    if (pct >= 100) level = 100;
    else if (pct >= 80) level = 80;
    if (level === 0 || next.includes(key(level))) continue;
    out.push(
      make_message("aispend", {
        id: "spend|" + key(level),
        text: level === 100 ? `${card.service} budget reached.` : `${card.service} at 80% of budget.`,
      }),
    );
    next.push(key(level));
    if (level === 100 && !next.includes(key(80))) next.push(key(80));
  }
  return { messages: out, said: next };
}

// ---------------------------------------------------------------------------------------------
// The queue

export interface SavedQueue {
  seen: Record<string, number | null>;
  counted: number[];
}

interface Queued {
  msg: Message;
  joined: number;
  held: boolean;
}

interface Showing {
  msg: Message;
  end: number;
  folded: boolean;
  first: boolean;
}

export interface Pick {
  msg: Message | undefined;
  left: number | undefined;
}

function read_seen(v: unknown): Map<string, number | null> {
  const seen = new Map<string, number | null>();
  if (Array.isArray(v)) {
    for (const e of v) {
      if (typeof e === "string") seen.set(e, null);
      else if (Array.isArray(e) && typeof e[0] === "string") seen.set(e[0], typeof e[1] === "number" ? e[1] : null);
    }
  } else if (typeof v === "object" && v !== null) {
    for (const [k, t] of Object.entries(v)) seen.set(k, typeof t === "number" ? t : null);
  }
  return seen;
}

export function message_queue(saved: unknown, save: (state: SavedQueue) => void) {
  const s = (typeof saved === "object" && saved !== null ? saved : {}) as Record<string, unknown>;
  const seen = read_seen(s.seen);
  let counted: number[] = Array.isArray(s.counted) ? s.counted.filter((t): t is number => typeof t === "number") : [];
  let live: Message[] = [];
  let queue: Queued[] = [];
  let showing: Showing | null = null;
  const paused = new Map<string, number>();
  let quiet = false;
  let switches: Switches = {};
  let present_now = true;
  let able = true;

  const persist = () => save({ seen: Object.fromEntries(seen), counted: [...counted] });
  const is_allowed = (m: Message) => allowed(m, quiet, switches);
  const can_show = (m: Message) => able && (present_now || m.persistent || (m.urgent && m.action !== "" && !m.fold));
  const is_valid = (m: Message, now: number) => now < m.until && m.valid(now);
  const exempt = (m: Message) =>
    paused.has(m.id) || !m.count || m.own || m.setup || m.urgent || m.pri >= 55 || EXEMPT_KINDS.has(m.kind);
  const at_limit = () => counted.length >= HOURLY_LIMIT;
  const held = (m: Message) => !can_show(m) || !is_allowed(m) || (!exempt(m) && at_limit());

  function tick(now: number): void {
    let changed = false;
    for (const [id, t] of seen) {
      if (t === null) {
        seen.set(id, now);
        changed = true;
      } else if (now - t > SEEN_KEEP_MS) {
        seen.delete(id);
        changed = true;
      }
    }
    if (seen.size > SEEN_MAX) {
      const oldest = [...seen].sort((a, b) => (a[1] ?? now) - (b[1] ?? now));
      for (const [id] of oldest.slice(0, seen.size - SEEN_MAX)) seen.delete(id);
      changed = true;
    }
    const recent = counted.filter((t) => now - t < HOUR_MS);
    if (recent.length !== counted.length) {
      counted = recent;
      changed = true;
    }
    if (changed) persist();
  }

  function end_showing(): void {
    if (!showing) return;
    const m = showing.msg;
    if (m.action === "" || m.fold) queue = queue.filter((q) => q.msg.id !== m.id);
    showing = null;
  }

  function interrupt(now: number): void {
    if (!showing) return;
    const { msg, end, folded, first } = showing;
    if (first && !folded && now < end && msg.kind !== "hello") {
      seen.delete(msg.id);
      paused.set(msg.id, end - now);
      for (const q of queue) if (q.msg.id === msg.id) q.joined = now;
      persist();
    }
    showing = null;
  }

  function least(now: number, ...ats: Array<number | undefined>): number | undefined {
    const lefts = ats.filter((t): t is number => t !== undefined && Number.isFinite(t) && t > now).map((t) => t - now);
    return lefts.length ? Math.min(...lefts) : undefined;
  }

  return {
    rules(q: boolean, sw: Switches): void {
      quiet = q;
      switches = sw ?? {};
    },
    present(p: boolean, a = true): void {
      present_now = p;
      able = a;
    },
    sync(messages: Message[]): void {
      live = [...messages];
    },
    push(msg: Message, now: number): boolean {
      if (seen.has(msg.id)) return false;
      const i = queue.findIndex((q) => q.msg.id === msg.id);
      let m = msg;
      if (m.until === Infinity && !m.persistent && !(m.action !== "" && !m.fold)) {
        m = { ...m, until: i >= 0 ? queue[i]!.msg.until : now + PUSH_END_MS };
      }
      if (i >= 0) {
        queue[i] = { ...queue[i]!, msg: m };
        return false;
      }
      queue.push({ msg: m, joined: now, held: held(m) });
      return true;
    },
    drop(id: string, now: number): void {
      seen.set(id, now);
      paused.delete(id);
      queue = queue.filter((q) => q.msg.id !== id);
      if (showing?.msg.id === id) showing = null;
      persist();
    },
    show(id: string, now: number): void {
      if (showing?.msg.id !== id) return;
      showing.folded = false;
      showing.end = now + duration(showing.msg);
    },
    seen(now: number): void {
      if (!present_now) return;
      for (const m of live) if (m.seenEnds && !seen.has(m.id)) seen.set(m.id, now);
      if (showing?.msg.seenEnds) {
        if (!seen.has(showing.msg.id)) seen.set(showing.msg.id, now);
        end_showing();
      }
      persist();
    },
    peek(): Message | undefined {
      let best: Message | undefined;
      for (const m of live) {
        if (!is_allowed(m) || (seen.has(m.id) && !m.persistent)) continue;
        if (!best || m.pri > best.pri) best = m;
      }
      return best;
    },
    pick(now: number): Pick {
      tick(now);
      // 1. Hold or drop queued messages.
      queue = queue.filter((q) => {
        const h = held(q.msg);
        if (h || q.held) q.joined = now;
        q.held = h;
        return is_valid(q.msg, now) && (seen.has(q.msg.id) || h || now - q.joined < (q.msg.wait ?? DEFAULT_WAIT_MS));
      });
      // 2. Candidates.
      const candidates = [...live, ...queue.map((q) => q.msg)].filter((m) => is_valid(m, now));
      const ids = new Set(candidates.map((m) => m.id));
      for (const id of [...paused.keys()]) if (!ids.has(id)) paused.delete(id);
      // 3. The message showing.
      if (showing) {
        const cand = candidates.find((m) => m.id === showing!.msg.id);
        const over = now >= showing.end;
        if (cand && (!is_allowed(cand) || !can_show(cand))) {
          interrupt(now);
        } else if (!cand || (over && (cand.action === "" || cand.fold) && !cand.persistent)) {
          end_showing();
        } else {
          showing.msg = cand;
          if (cand.action !== "" && over) showing.folded = true;
        }
      }
      // 4. New candidates and the best of them.
      const fresh = candidates.filter((m) => !seen.has(m.id) && is_allowed(m) && can_show(m));
      let best: Message | undefined;
      for (const m of fresh) {
        if (!exempt(m) && at_limit()) continue;
        if (!best || m.pri > best.pri) best = m;
      }
      // 5. When the hourly limit frees.
      let frees: number | undefined;
      if (at_limit() && fresh.some((m) => !exempt(m))) frees = Math.max(now + 1, Math.min(...counted) + HOUR_MS);
      // 6. Keep showing.
      if (showing) {
        const m = showing.msg;
        const keep = !best || (!showing.folded && !(m.persistent && now >= showing.end) && m.pri >= best.pri);
        if (keep) {
          return { msg: { ...m, folded: showing.folded }, left: least(now, showing.end, m.until, frees) };
        }
        // 7. Interrupt it.
        interrupt(now);
      }
      // 8. Nothing new: a reminder of a seen message that waits for the user.
      if (!best) {
        let back: Message | undefined;
        for (const m of candidates) {
          if (!seen.has(m.id) || !(m.persistent || (m.action !== "" && !m.fold))) continue;
          if (!is_allowed(m) || !can_show(m)) continue;
          if (!back || m.pri > back.pri) back = m;
        }
        if (back) {
          showing = { msg: back, end: now, folded: !back.persistent, first: false };
          return { msg: { ...back, folded: showing.folded }, left: least(now, back.until, frees) };
        }
        return { msg: undefined, left: least(now, frees) };
      }
      // 9. Show the best.
      const rest = paused.get(best.id);
      const was_exempt = exempt(best);
      paused.delete(best.id);
      const end = now + (rest ?? duration(best));
      const first = !seen.has(best.id);
      if (first) {
        seen.set(best.id, now);
        if (!was_exempt && rest === undefined) counted.push(now);
      }
      persist();
      showing = { msg: best, end, folded: false, first };
      return { msg: { ...best, folded: false }, left: least(now, end, best.until, frees) };
    },
    // For tests and the settings page: the state the caller saves.
    state(): SavedQueue {
      return { seen: Object.fromEntries(seen), counted: [...counted] };
    },
  };
}

export type MessageQueue = ReturnType<typeof message_queue>;
