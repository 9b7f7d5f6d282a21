// When the vask opens and closes: the pointer over the island (or the native hit loop's word
// for it), a click on the tab, the keyboard hot key, the `island-open` event, the window losing
// focus and Escape. A close is refused while the user is still busy with the island. The page
// gives the effects and the questions; this decides.

export const HOVER_OPEN_MS = 100;
export const KB_FOCUS_CLOSE_MS = 4000;
export const ISLAND_OPEN_CLOSE_MS = 6000;
/** How soon a close refused for the keep-open time is tried again after that time. */
export const KEEP_OPEN_RETRY_MS = 20;

export interface OpenHost {
  now(): number;
  set_timer(fn: () => void, ms: number): unknown;
  clear_timer(id: unknown): void;
  /** Shows the island open or closed. */
  show(open: boolean): void;
  /** A menu of the page is open. */
  menu_open(): boolean;
  /** Keyboard focus (shown focus, not a text field) is inside the island. */
  focus_shown_inside(): boolean;
  /** The window has focus and it is inside the island. */
  window_focus_inside(): boolean;
  /** The city field is being edited. */
  editing_city(): boolean;
  /** The open detail card, and closing it (Escape's first steps). */
  detail(): string | null;
  close_detail(): void;
}

export type Shape = "capsule" | "attached";

export class OpenControl {
  private open_ = false;
  private pointer_out_ = true;
  private keep_open_until = 0;
  private readonly holds = new Map<number, { until: number; still: () => boolean }>();
  private next_hold = 1;
  private hover_timer: unknown = null;
  private retry_timer: unknown = null;
  private auto_close_timer: unknown = null;
  private user_focused = false;

  constructor(private readonly host: OpenHost) {}

  get open(): boolean {
    return this.open_;
  }
  get pointer_out(): boolean {
    return this.pointer_out_;
  }

  /** The pointer entered the island (`on_meeting_buttons`: over Join or Cancel, which do not open it). */
  pointer_enter(on_meeting_buttons = false): void {
    this.pointer_out_ = false;
    if (!this.open_ && !on_meeting_buttons) this.open_soon();
    else if (on_meeting_buttons) this.cancel_hover();
  }

  /** The pointer left the island; into the drawer it still counts as over it. */
  pointer_leave(into_drawer = false): void {
    if (into_drawer) return;
    this.pointer_out_ = true;
    this.cancel_hover();
    this.request_close();
  }

  hit_in(shape: Shape): void {
    this.pointer_out_ = false;
    if (!this.open_ && shape === "capsule") this.open_soon();
  }

  hit_out(): void {
    this.pointer_out_ = true;
    this.cancel_hover();
    this.request_close();
  }

  /** The tab was clicked. */
  click(): void {
    this.do_open();
  }

  /** The keyboard hot key: open, and close again after 4 s unless the user moved focus into it. */
  kb_focus(): void {
    this.do_open();
    this.user_focused = false;
    this.auto_close(KB_FOCUS_CLOSE_MS, () => !this.user_focused, true);
  }

  /** Focus moved inside the island by the user's own doing (a key, a click). */
  user_focus(): void {
    this.user_focused = true;
  }

  /** Opened from elsewhere in the program: closes again after 6 s unless the window has focus inside. */
  island_open(): void {
    this.do_open();
    this.auto_close(ISLAND_OPEN_CLOSE_MS, () => !this.host.window_focus_inside(), false);
  }

  /** The `shot` start: open or close as told. */
  shot(open: boolean): void {
    if (open) this.do_open();
    else this.close_now();
  }

  blur(): void {
    this.request_close();
  }

  /** Escape: the open detail card first, then the shelf, then the panel. */
  escape(): void {
    if (this.host.detail() !== null) {
      this.host.close_detail();
      return;
    }
    if (this.open_ && !this.host.menu_open()) this.close_now();
  }

  /** Keeps the island open at least `ms` from now. */
  keep_open(ms: number): void {
    this.keep_open_until = Math.max(this.keep_open_until, this.host.now() + ms);
  }

  /**
   * Keeps the island open for at most `ms` from now (Infinity: until released), and only while
   * `still` answers true. The release ends the hold early; a close refused meanwhile is tried
   * again then.
   */
  hold(ms: number, still: () => boolean = () => true): () => void {
    const id = this.next_hold++;
    this.holds.set(id, { until: this.host.now() + ms, still });
    return () => {
      if (!this.holds.delete(id) || this.retry_timer === null) return;
      this.clear(this.retry_timer);
      this.retry_timer = null;
      this.request_close();
    };
  }

  /** Asks to close; refused while the user is still busy with the island. */
  request_close(ignore_focus = false): boolean {
    if (!this.open_) return false;
    if (this.host.menu_open()) return false;
    const held = [...this.holds.values()].filter((h) => h.still()).map((h) => h.until);
    const ahead = Math.max(this.keep_open_until, ...held) - this.host.now();
    if (ahead > 0) {
      this.clear(this.retry_timer);
      // A hold without an end is tried again when it is released.
      this.retry_timer = this.host.set_timer(
        () => {
          this.retry_timer = null;
          this.request_close(ignore_focus);
        },
        Number.isFinite(ahead) ? ahead + KEEP_OPEN_RETRY_MS : 2 ** 31 - 1,
      );
      return false;
    }
    if (!this.pointer_out_) return false;
    if (!ignore_focus && this.host.focus_shown_inside()) return false;
    if (this.host.editing_city()) return false;
    this.close_now();
    return true;
  }

  private open_soon(): void {
    if (this.hover_timer !== null) return;
    this.hover_timer = this.host.set_timer(() => {
      this.hover_timer = null;
      if (!this.pointer_out_) this.do_open();
    }, HOVER_OPEN_MS);
  }

  private cancel_hover(): void {
    this.clear(this.hover_timer);
    this.hover_timer = null;
  }

  private auto_close(ms: number, wanted: () => boolean, ignore_focus: boolean): void {
    this.clear(this.auto_close_timer);
    this.auto_close_timer = this.host.set_timer(() => {
      this.auto_close_timer = null;
      if (!wanted()) return;
      // The pointer resting elsewhere does not hold it open; over the island it does.
      this.request_close(ignore_focus);
    }, ms);
  }

  private do_open(): void {
    this.cancel_hover();
    if (this.open_) return;
    this.open_ = true;
    this.host.show(true);
  }

  private close_now(): void {
    this.cancel_hover();
    this.clear(this.retry_timer);
    this.retry_timer = null;
    this.clear(this.auto_close_timer);
    this.auto_close_timer = null;
    if (!this.open_) return;
    this.open_ = false;
    this.host.show(false);
  }

  private clear(id: unknown): void {
    if (id !== null) this.host.clear_timer(id);
  }
}
