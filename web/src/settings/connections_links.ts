// Calendar links (ICS) as the Connections tab keeps and shows them: links are secrets, so the
// page shows only the host and a short fingerprint; two links count as one when they differ
// only by the web-calendar scheme or the host's letter case.

/** 32-bit FNV-1a over the text's code points. */
export function fnv1a_code_points(text: string): number {
  let h = 0x811c9dc5;
  for (const ch of text) {
    h ^= ch.codePointAt(0) ?? 0;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

interface LinkParts {
  scheme: string;
  host: string;
  rest: string;
}

function parts_of(link: string): LinkParts | null {
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)(.*)$/s.exec(link.trim());
  if (!m) return null;
  const authority = m[2] ?? "";
  const host = authority.slice(authority.lastIndexOf("@") + 1);
  return { scheme: (m[1] ?? "").toLowerCase(), host, rest: m[3] ?? "" };
}

/** The link's host in lower case without port or user, or "link" when it has none. */
export function link_host(link: string): string {
  const p = parts_of(link);
  if (!p) return "link";
  let host = p.host.toLowerCase();
  if (host.startsWith("[")) host = host.slice(0, host.indexOf("]") + 1);
  else if (host.includes(":")) host = host.slice(0, host.indexOf(":"));
  return host === "" ? "link" : host;
}

/** How the list shows a link: its host, " · " and the last four base-36 digits of its hash. */
export function link_label(link: string): string {
  const digits = fnv1a_code_points(link.trim()).toString(36).padStart(4, "0");
  return `${link_host(link)} · ${digits.slice(-4)}`;
}

/** The form two links are compared in: web-calendar schemes as https, the host in lower case. */
export function link_key(link: string): string {
  const t = link.trim();
  const p = parts_of(t);
  if (!p) return t;
  const scheme = p.scheme === "webcal" || p.scheme === "webcals" || p.scheme === "https" ? "https" : p.scheme;
  return `${scheme}://${p.host.toLowerCase()}${p.rest}`;
}

/**
 * The list to save after adding `link` (trimmed): the list as it is when the same link is
 * listed already (it is still saved), null when the text is empty.
 */
export function add_link(links: readonly string[], link: string): string[] | null {
  const t = link.trim();
  if (t === "") return null;
  const key = link_key(t);
  if (links.some((l) => link_key(l) === key)) return [...links];
  return [...links, t];
}

/** The list without the first link equal to `link`. */
export function remove_link(links: readonly string[], link: string): string[] {
  const i = links.indexOf(link);
  return i < 0 ? [...links] : [...links.slice(0, i), ...links.slice(i + 1)];
}

/** The links of a `cal_links` answer: its texts, in order. */
export function read_links(answer: unknown): string[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === "object" && Array.isArray((answer as { links?: unknown }).links)
      ? (answer as { links: unknown[] }).links
      : [];
  return list.filter((l): l is string => typeof l === "string");
}
