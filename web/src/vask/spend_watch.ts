// The month's API spend in the AI area: the budget messages ("{service} at 80% of budget." and
// "{service} budget reached.", once per service, month and budget, the keys already shown kept
// in local storage under "vm.spendWarned", the last 24), and a fresh reading asked for when a
// spend card is clicked or pressed with Enter or Space (the AI area's retry: `spend_retry` for
// both services, then the AI cards again).
import { spend_messages, type SpendCard } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";

export const SPEND_WARNED_KEY = "vm.spendWarned";
const KEEP = 24;
const SPEND_CARDS = new Set(["Anthropic API", "OpenAI API"]);

function read_said(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(SPEND_WARNED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export function mount_spend_watch(
  ctx: VaskContext,
  area: HTMLElement,
  ai: { follow(fn: (cards: readonly SpendCard[]) => void): void; retry(): Promise<void> },
): VaskModule {
  ai.follow((cards) => {
    const { messages, said } = spend_messages([...cards], read_said(), Date.now());
    if (messages.length === 0) return;
    try {
      localStorage.setItem(SPEND_WARNED_KEY, JSON.stringify(said.slice(-KEEP)));
    } catch {
      // Without storage the message may show again; nothing else depends on it.
    }
    for (const m of messages) ctx.messages.post(m);
  });
  ai.follow(() => {
    for (const box of area.querySelectorAll<HTMLElement>(".aicard")) {
      if (!SPEND_CARDS.has(box.dataset.service ?? "")) continue;
      box.tabIndex = 0;
      box.setAttribute("role", "button");
      box.setAttribute("aria-label", `${box.dataset.service}: read again`);
    }
  });

  const spend_box = (t: EventTarget | null): boolean => {
    const box = (t as HTMLElement | null)?.closest?.<HTMLElement>(".aicard");
    return !!box && SPEND_CARDS.has(box.dataset.service ?? "");
  };
  area.addEventListener("click", (e) => {
    if (spend_box(e.target)) void ai.retry();
  });
  area.addEventListener("keydown", (e) => {
    if ((e.key === "Enter" || e.key === " ") && spend_box(e.target)) {
      e.preventDefault();
      void ai.retry();
    }
  });
  return {};
}
