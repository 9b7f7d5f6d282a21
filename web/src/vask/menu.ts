// The vask menu (right-click, the context-menu key or Shift+F10 on the closed face), and its
// "Clock only" switch of the closed items.
import { DEFAULT_WIDGETS, clean_widgets, type WidgetItem } from "../shared/models/widgets";

export interface MenuItem {
  id: "customise" | "clock-only" | "break-pause" | "break-paused";
  label: string;
  checked?: boolean;
  disabled?: boolean;
}

/** The closed face shows the clock and nothing else. */
export function is_clock_only(list: readonly WidgetItem[]): boolean {
  return list.filter((x) => x.size === "compact" && x.view !== "none").every((x) => x.id === "clock");
}

export function vask_menu(list: readonly WidgetItem[], breaks_on: boolean, breaks_paused: boolean): MenuItem[] {
  const items: MenuItem[] = [
    { id: "customise", label: "Customise the vask…" },
    { id: "clock-only", label: "Clock only", checked: is_clock_only(list) },
  ];
  if (breaks_on && breaks_paused)
    items.push({ id: "break-paused", label: "Break reminders paused today", disabled: true });
  else if (breaks_on) items.push({ id: "break-pause", label: "Pause break reminders today" });
  return items;
}

/**
 * Switches the closed items to the clock alone, keeping what they were; switched again, the
 * kept items come back (the defaults when none were kept). The open panel's items stay.
 */
export function switch_clock_only(
  list: readonly WidgetItem[],
  kept: readonly WidgetItem[] | null,
): { list: WidgetItem[]; kept: WidgetItem[] | null } {
  const compact = list.filter((x) => x.size === "compact");
  const others = list.filter((x) => x.size !== "compact");
  if (is_clock_only(list)) {
    const back = kept && kept.length > 0 ? kept : DEFAULT_WIDGETS.filter((x) => x.size === "compact");
    return { list: clean_widgets([...back, ...others]), kept: null };
  }
  // Items switched off ("none") stay off: dropping them would show the ones shown unlisted.
  const clock = compact.filter((x) => x.id === "clock" || x.view === "none");
  return { list: clean_widgets([...clock, ...others]), kept: compact };
}
