// The status strip of the active tab: its folder (home shortened to "~"), its branch, the
// agent's activity, and for a Claude tab the Claude Code usage limits.
import { home_short } from "./text_rules";
import type { TermTab } from "./tabs";

export interface UsageLimit {
  label: string;
  percent: number;
}

/** The limits of a Claude usage card, or none when it has none. */
export function usage_limits(card: unknown): UsageLimit[] {
  const limits = (card as { limits?: unknown } | null)?.limits;
  if (!Array.isArray(limits)) return [];
  return limits
    .filter(
      (l): l is { label: string; percent: number } => typeof l?.label === "string" && typeof l?.percent === "number",
    )
    .map((l) => ({ label: l.label === "5 hours" ? "5-hour" : l.label, percent: Math.min(Math.round(l.percent), 100) }));
}

export function draw_strip(strip: HTMLElement, tab: TermTab | null, home: string, usage: unknown): void {
  strip.replaceChildren();
  if (!tab) return;
  if (tab.cwd) {
    const folder = document.createElement("span");
    folder.className = "strip-folder";
    folder.title = tab.cwd;
    folder.textContent = home_short(tab.cwd, home);
    strip.append(folder);
  }
  if (tab.branch) {
    const branch = document.createElement("span");
    branch.className = "strip-branch";
    branch.textContent = tab.branch;
    strip.append(branch);
  }
  const right = document.createElement("span");
  right.className = "strip-right";
  if (tab.agent && tab.doing) {
    const doing = document.createElement("span");
    doing.className = "strip-doing";
    doing.textContent = tab.doing;
    right.append(doing);
  }
  const limits = tab.agent === "claude" ? usage_limits(usage) : [];
  if (limits.length) {
    const group = document.createElement("span");
    group.className = "strip-usage claude";
    group.title = "Claude Code usage";
    for (const l of limits) {
      const item = document.createElement("span");
      item.className = "usage-limit";
      const bar = document.createElement("span");
      bar.className = "usage-bar";
      const fill = document.createElement("span");
      fill.style.width = `${l.percent}%`;
      bar.append(fill);
      item.append(`${l.label} `, bar, ` ${l.percent}%`);
      group.append(item);
    }
    right.append(group);
  }
  strip.append(right);
}
