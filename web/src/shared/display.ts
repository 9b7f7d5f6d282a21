// Keyboard marker and display routines shared by the dock, vask, designer and tasks pages.

const NAV_KEYS = new Set(['Enter', ' ', 'Spacebar', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

function in_text_field(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
    return !['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'image', 'file'].includes(type);
  }
  return el.isContentEditable === true;
}

/** Sets data-kb on the root while the keyboard drives the page; any pointer use clears it. */
export function mark_keyboard_use(doc: Document = document): void {
  const root = doc.documentElement;
  doc.addEventListener(
    'keydown',
    (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === 'Tab' || (NAV_KEYS.has(e.key) && !in_text_field(e.target))) {
        root.setAttribute('data-kb', '');
      }
    },
    true,
  );
  const clear = () => root.removeAttribute('data-kb');
  doc.addEventListener('pointerdown', clear, true);
  doc.addEventListener('pointermove', clear, true);
}
