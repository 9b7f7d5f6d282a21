// The About tab's texts and choices: the status entries' buttons and actions, the update line,
// the report's file sizes and the other-taskbar-tools line. Pure functions, so the tab and its
// tests share them.

export interface NoticeFix {
  kind: string;
  to?: string;
}

export interface StatusEntry {
  code: string;
  line: string;
  fix: NoticeFix;
}

/** The entries of a `status_list` answer, read with a type check. */
export function read_status_list(answer: unknown): StatusEntry[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === "object" && Array.isArray((answer as { items?: unknown }).items)
      ? (answer as { items: unknown[] }).items
      : [];
  const out: StatusEntry[] = [];
  for (const v of list) {
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    if (typeof r.code !== "string" || typeof r.line !== "string") continue;
    const f = r.fix && typeof r.fix === "object" ? (r.fix as Record<string, unknown>) : {};
    const fix: NoticeFix = { kind: typeof f.kind === "string" ? f.kind : "none" };
    if (typeof f.to === "string") fix.to = f.to;
    out.push({ code: r.code, line: r.line, fix });
  }
  return out;
}

/** The label of an entry's button, or null for none. */
export function fix_label(fix: NoticeFix): string | null {
  switch (fix.kind) {
    case "open":
      return fix.to?.startsWith("ms-settings:") ? "Open Windows settings" : "Fix";
    case "settings":
      return "Fix";
    case "folder":
      return "Open folder";
    case "retry":
      return "Try again";
    case "report":
      return "Report";
    default:
      return null;
  }
}

export type FixAction =
  | { kind: "tab"; tab: string; section: string | null }
  | { kind: "command"; cmd: "launch"; path: string }
  | { kind: "command"; cmd: "open_data_folder" | "update_check" | "open_terminal" }
  | { kind: "command"; cmd: "status_retry"; code: string }
  | { kind: "report" }
  | { kind: "none" };

/** What pressing an entry's button does. */
export function fix_action(entry: StatusEntry): FixAction {
  const { fix, code } = entry;
  switch (fix.kind) {
    case "none":
      return { kind: "none" };
    case "settings": {
      const to = fix.to ?? "";
      const at = to.indexOf(":");
      return at < 0
        ? { kind: "tab", tab: to, section: null }
        : { kind: "tab", tab: to.slice(0, at), section: to.slice(at + 1) };
    }
    case "open":
      return { kind: "command", cmd: "launch", path: fix.to ?? "" };
    case "folder":
      return { kind: "command", cmd: "open_data_folder" };
    case "report":
      return { kind: "report" };
    default:
      if (code.startsWith("update")) return { kind: "command", cmd: "update_check" };
      if (code === "terminal") return { kind: "command", cmd: "open_terminal" };
      return { kind: "command", cmd: "status_retry", code };
  }
}

export interface UpdateState {
  enabled: boolean;
  status: string;
  newVersion: string;
  downloaded: number;
  total: number;
  lastCheck: number;
  reason: unknown;
}

/** An `update_state` answer read with a type check; null when it is not an object. */
export function read_update_state(answer: unknown): UpdateState | null {
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) return null;
  const r = answer as Record<string, unknown>;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    enabled: r.enabled === true,
    status: typeof r.status === "string" ? r.status : "",
    newVersion: typeof r.newVersion === "string" ? r.newVersion : "",
    downloaded: num(r.downloaded),
    total: num(r.total),
    lastCheck: num(r.lastCheck),
    reason: r.reason ?? null,
  };
}

/** "Last checked <date and time>." or "Checks daily." with no check yet. */
export function last_check_text(last_check: number, locale?: string): string {
  if (!(last_check > 0)) return "Checks daily.";
  const when = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(
    new Date(last_check * 1000),
  );
  return `Last checked ${when}.`;
}

/** The Updates card's status text ("" for none). */
export function update_text(u: UpdateState, locale?: string): string {
  switch (u.status) {
    case "ready":
      return `Version ${u.newVersion} is ready. It installs when Larkspan quits.`;
    case "needs-newer":
      return `Version ${u.newVersion} needs a newer Windows. This version keeps running.`;
    case "checking":
      return "";
    case "downloading":
      return u.total > 0
        ? `Downloading version ${u.newVersion}: ${Math.min(100, Math.floor((u.downloaded * 100) / u.total))}%.`
        : `Downloading version ${u.newVersion}.`;
    case "current":
      return `${last_check_text(u.lastCheck, locale)} You have the latest version.`;
    default:
      return last_check_text(u.lastCheck, locale);
  }
}

/** A report file's size: bytes below 1,024, else whole kilobytes. */
export function file_size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  return `${Math.round(bytes / 1024)} KB`;
}

export interface ReportBuilt {
  files: Array<{ name: string; size: number }>;
  zip: string;
  mail: boolean;
}

/** A `report_build` answer read with a type check (files as [name, size] pairs). */
export function read_report(answer: unknown): ReportBuilt | null {
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) return null;
  const r = answer as Record<string, unknown>;
  if (typeof r.zip !== "string") return null;
  const files: ReportBuilt["files"] = [];
  if (Array.isArray(r.files)) {
    for (const f of r.files) {
      if (Array.isArray(f) && typeof f[0] === "string" && typeof f[1] === "number")
        files.push({ name: f[0], size: f[1] });
      else if (f && typeof f === "object" && typeof (f as { name?: unknown }).name === "string") {
        const o = f as { name: string; size?: unknown };
        files.push({ name: o.name, size: typeof o.size === "number" ? o.size : 0 });
      }
    }
  }
  return { files, zip: r.zip, mail: r.mail === true };
}

/** The other-taskbar-tools line, or null when there are none. */
export function clashes_text(answer: unknown): string | null {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === "object" && Array.isArray((answer as { tools?: unknown }).tools)
      ? (answer as { tools: unknown[] }).tools
      : [];
  const names: string[] = [];
  for (const v of list) {
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    if (typeof r.name !== "string") continue;
    names.push(`${r.name} (${r.running === true ? "running" : "installed"})`);
  }
  return names.length === 0 ? null : `${names.join(", ")}. They clash with Larkspan: use one.`;
}

/** The "Start at sign-in" card's line. */
export function startup_text(on: boolean): string {
  return `${on ? "On" : "Off"}, as the "Larkspan" scheduled task. Change it in General.`;
}
