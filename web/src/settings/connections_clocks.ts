// World clocks: the built-in places a search can find, the letters rule and the list limits.

export interface Place {
  /** The place's name as the search shows it and as a new clock's label. */
  name: string;
  country: string;
  zone: string;
  /** The default letters the dots clock shows. */
  code: string;
}

export interface WorldClock {
  zone: string;
  label: string;
  code?: string;
}

export const MAX_CLOCKS = 5;
export const MAX_LABEL = 13;
export const MAX_CODE = 4;

export const PLACES: readonly Place[] = [
  { name: "San Francisco", country: "United States", zone: "America/Los_Angeles", code: "SF" },
  { name: "Los Angeles", country: "United States", zone: "America/Los_Angeles", code: "LA" },
  { name: "Seattle", country: "United States", zone: "America/Los_Angeles", code: "SEA" },
  { name: "Vancouver", country: "Canada", zone: "America/Vancouver", code: "YVR" },
  { name: "Denver", country: "United States", zone: "America/Denver", code: "DEN" },
  { name: "Phoenix", country: "United States", zone: "America/Phoenix", code: "PHX" },
  { name: "Chicago", country: "United States", zone: "America/Chicago", code: "CHI" },
  { name: "Mexico City", country: "Mexico", zone: "America/Mexico_City", code: "MEX" },
  { name: "New York", country: "United States", zone: "America/New_York", code: "NYC" },
  { name: "Toronto", country: "Canada", zone: "America/Toronto", code: "TOR" },
  { name: "Bogotá", country: "Colombia", zone: "America/Bogota", code: "BOG" },
  { name: "Lima", country: "Peru", zone: "America/Lima", code: "LIM" },
  { name: "Santiago", country: "Chile", zone: "America/Santiago", code: "SCL" },
  { name: "Buenos Aires", country: "Argentina", zone: "America/Argentina/Buenos_Aires", code: "BA" },
  { name: "São Paulo", country: "Brazil", zone: "America/Sao_Paulo", code: "SP" },
  { name: "Honolulu", country: "United States", zone: "Pacific/Honolulu", code: "HNL" },
  { name: "Anchorage", country: "United States", zone: "America/Anchorage", code: "ANC" },
  { name: "Reykjavík", country: "Iceland", zone: "Atlantic/Reykjavik", code: "REY" },
  { name: "London", country: "United Kingdom", zone: "Europe/London", code: "LON" },
  { name: "Dublin", country: "Ireland", zone: "Europe/Dublin", code: "DUB" },
  { name: "Lisbon", country: "Portugal", zone: "Europe/Lisbon", code: "LIS" },
  { name: "Madrid", country: "Spain", zone: "Europe/Madrid", code: "MAD" },
  { name: "Paris", country: "France", zone: "Europe/Paris", code: "PAR" },
  { name: "Amsterdam", country: "Netherlands", zone: "Europe/Amsterdam", code: "AMS" },
  { name: "Berlin", country: "Germany", zone: "Europe/Berlin", code: "BER" },
  { name: "Zurich", country: "Switzerland", zone: "Europe/Zurich", code: "ZRH" },
  { name: "Rome", country: "Italy", zone: "Europe/Rome", code: "ROM" },
  { name: "Stockholm", country: "Sweden", zone: "Europe/Stockholm", code: "STO" },
  { name: "Warsaw", country: "Poland", zone: "Europe/Warsaw", code: "WAW" },
  { name: "Athens", country: "Greece", zone: "Europe/Athens", code: "ATH" },
  { name: "Helsinki", country: "Finland", zone: "Europe/Helsinki", code: "HEL" },
  { name: "Kyiv", country: "Ukraine", zone: "Europe/Kyiv", code: "KYV" },
  { name: "Istanbul", country: "Türkiye", zone: "Europe/Istanbul", code: "IST" },
  { name: "Cairo", country: "Egypt", zone: "Africa/Cairo", code: "CAI" },
  { name: "Lagos", country: "Nigeria", zone: "Africa/Lagos", code: "LOS" },
  { name: "Nairobi", country: "Kenya", zone: "Africa/Nairobi", code: "NBO" },
  { name: "Johannesburg", country: "South Africa", zone: "Africa/Johannesburg", code: "JNB" },
  { name: "Moscow", country: "Russia", zone: "Europe/Moscow", code: "MOW" },
  { name: "Dubai", country: "United Arab Emirates", zone: "Asia/Dubai", code: "DXB" },
  { name: "Tehran", country: "Iran", zone: "Asia/Tehran", code: "THR" },
  { name: "Karachi", country: "Pakistan", zone: "Asia/Karachi", code: "KHI" },
  { name: "Mumbai", country: "India", zone: "Asia/Kolkata", code: "BOM" },
  { name: "Bengaluru", country: "India", zone: "Asia/Kolkata", code: "BLR" },
  { name: "Delhi", country: "India", zone: "Asia/Kolkata", code: "DEL" },
  { name: "Kathmandu", country: "Nepal", zone: "Asia/Kathmandu", code: "KTM" },
  { name: "Dhaka", country: "Bangladesh", zone: "Asia/Dhaka", code: "DAC" },
  { name: "Bangkok", country: "Thailand", zone: "Asia/Bangkok", code: "BKK" },
  { name: "Jakarta", country: "Indonesia", zone: "Asia/Jakarta", code: "JKT" },
  { name: "Singapore", country: "Singapore", zone: "Asia/Singapore", code: "SIN" },
  { name: "Hong Kong", country: "China", zone: "Asia/Hong_Kong", code: "HK" },
  { name: "Shanghai", country: "China", zone: "Asia/Shanghai", code: "SHA" },
  { name: "Beijing", country: "China", zone: "Asia/Shanghai", code: "BJS" },
  { name: "Taipei", country: "Taiwan", zone: "Asia/Taipei", code: "TPE" },
  { name: "Seoul", country: "South Korea", zone: "Asia/Seoul", code: "SEL" },
  { name: "Tokyo", country: "Japan", zone: "Asia/Tokyo", code: "TYO" },
  { name: "Perth", country: "Australia", zone: "Australia/Perth", code: "PER" },
  { name: "Brisbane", country: "Australia", zone: "Australia/Brisbane", code: "BNE" },
  { name: "Sydney", country: "Australia", zone: "Australia/Sydney", code: "SYD" },
  { name: "Melbourne", country: "Australia", zone: "Australia/Melbourne", code: "MEL" },
  { name: "Auckland", country: "New Zealand", zone: "Pacific/Auckland", code: "AKL" },
];

function fold(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim();
}

/** The built-in places whose name (or country) starts with the query, skipping chosen ones. */
export function search_places(query: string, chosen: readonly WorldClock[]): Place[] {
  const q = fold(query);
  if (q === "") return [];
  const taken = new Set(chosen.map((c) => `${c.zone}|${fold(c.label)}`));
  const free = PLACES.filter((p) => !taken.has(`${p.zone}|${fold(p.name)}`));
  const starts = free.filter(
    (p) =>
      fold(p.name).startsWith(q) ||
      fold(p.name)
        .split(/[\s-]/)
        .some((w) => w.startsWith(q)),
  );
  const rest = free.filter((p) => !starts.includes(p) && fold(p.country).startsWith(q));
  return [...starts, ...rest];
}

/** The default letters of a clock: its built-in place's code, else the label's first three letters. */
export function default_code(clock: Pick<WorldClock, "zone" | "label">): string {
  const place = PLACES.find((p) => p.zone === clock.zone && fold(p.name) === fold(clock.label));
  if (place) return place.code;
  return fold(clock.label)
    .replace(/[^a-z]/g, "")
    .slice(0, 3)
    .toUpperCase();
}

/**
 * A letters field left by the user: upper-cased; at most four letters A to Z, else the previous
 * value stays (answer null). Empty text or the default letters are stored as no code
 * (answer undefined inside `code`).
 */
export function letters_entry(text: string, clock: WorldClock): { code: string | undefined } | null {
  const t = text.trim().toUpperCase();
  if (t === "") return { code: undefined };
  if (!/^[A-Z]{1,4}$/.test(t)) return null;
  return { code: t === default_code(clock) ? undefined : t };
}

/** A name field left by the user: at most 13 characters; an empty one keeps the previous label. */
export function label_entry(text: string, previous: string): string {
  const t = Array.from(text.trim()).slice(0, MAX_LABEL).join("");
  return t === "" ? previous : t;
}

/** The `worldClocks` value as stored, read with a type check (at most five well-formed places). */
export function read_clocks(value: unknown): WorldClock[] {
  if (!Array.isArray(value)) return [];
  const out: WorldClock[] = [];
  for (const v of value) {
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    if (typeof r.zone !== "string" || typeof r.label !== "string") continue;
    const clock: WorldClock = { zone: r.zone, label: r.label };
    if (typeof r.code === "string" && /^[A-Z]{1,4}$/.test(r.code)) clock.code = r.code;
    out.push(clock);
    if (out.length === MAX_CLOCKS) break;
  }
  return out;
}

/** The list with a place added, or null at five places. */
export function add_clock(clocks: readonly WorldClock[], place: Place): WorldClock[] | null {
  if (clocks.length >= MAX_CLOCKS) return null;
  return [...clocks, { zone: place.zone, label: Array.from(place.name).slice(0, MAX_LABEL).join("") }];
}

/** The list with the clock at `index` moved by `by` places (unchanged at either end). */
export function move_clock(clocks: readonly WorldClock[], index: number, by: -1 | 1): WorldClock[] {
  const to = index + by;
  if (index < 0 || index >= clocks.length || to < 0 || to >= clocks.length) return [...clocks];
  const out = [...clocks];
  const [item] = out.splice(index, 1);
  if (item) out.splice(to, 0, item);
  return out;
}

/** The time now at a zone, in the user's clock style. */
export function time_at(zone: string, now: Date, clock24: boolean, locale?: string): string {
  try {
    return new Intl.DateTimeFormat(locale, {
      hour: "numeric",
      minute: "2-digit",
      hour12: !clock24,
      timeZone: zone,
    }).format(now);
  } catch {
    return "";
  }
}
