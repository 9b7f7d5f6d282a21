// The page's check of its own layout after a tab change: cards of one container must stand at
// least 8 px apart.

/** The first two cards of one container closer than 8 px: their distance and the group's title; else null. */
export function cramped_cards(root: ParentNode): { gap: number; group: string } | null {
  const parents = new Set<Element>();
  for (const card of root.querySelectorAll("[data-card]")) if (card.parentElement) parents.add(card.parentElement);
  for (const parent of parents) {
    const cards = [...parent.children].filter((c) => c.hasAttribute("data-card"));
    for (let i = 1; i < cards.length; i++) {
      const a = cards[i - 1]!.getBoundingClientRect();
      const b = cards[i]!.getBoundingClientRect();
      if (a.height === 0 || b.height === 0) continue; // not drawn
      const gap = b.top - a.bottom;
      if (gap < 8) return { gap, group: parent.closest("[data-group]")?.getAttribute("data-group") ?? "" };
    }
  }
  return null;
}
