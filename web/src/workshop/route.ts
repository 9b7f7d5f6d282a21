// Where the designer opens: the address's hash names a step or a section of the dock step,
// "ahead" marks the copy loaded ahead of time for the vask gallery, and without a hash the last
// step opened (kept in local storage) opens again.

export const STEP_KEY = "velmoth.wsStep";

export interface Route {
  step: "dock" | "topbar";
  /** The dock step's section named by the address ("apps", "widgets", "buttons", "layouts"), or null. */
  section: string | null;
  ahead: boolean;
  /** The step came from local storage (the first-use hint stays hidden). */
  remembered: boolean;
}

const DOCK_HASHES = ["dock", "apps", "widgets", "buttons", "layouts", "look", "looks", "share"];

export function parse_route(hash: string, stored: string | null): Route {
  const h = hash.replace(/^#/, "");
  if (h === "topbar") return { step: "topbar", section: null, ahead: false, remembered: false };
  if (h === "ahead") return { step: "topbar", section: null, ahead: true, remembered: false };
  if (DOCK_HASHES.includes(h))
    return { step: "dock", section: h === "dock" ? null : h, ahead: false, remembered: false };
  if (stored === "dock" || stored === "topbar") return { step: stored, section: null, ahead: false, remembered: true };
  return { step: "dock", section: null, ahead: false, remembered: false };
}
