// The island opening and closing as the page sees it: the open control with the page's answers
// (focus, the menu, the detail card), the island shown open or closed (its classes while it
// moves, the modules told, the panel tidied once out of sight), and the pointer and keys that
// open and close it or bring up the vask menu.
import type { VaskContext, VaskModule } from "./context";
import { show_open_state, type Frame } from "./frame";
import { ANIM_CLASS_MS, OPENING_CLASS_MS, read_motion, type Motion } from "./motion";
import { OpenControl } from "./opening";
import type { Detail } from "./placement";

export interface IslandHost {
  menu_shown(): boolean;
  open_menu(): void;
  close_menu(): void;
  detail(): Detail | null;
  set_detail(d: Detail | null): void;
  /** Every feature region shown asks its service again. */
  probe_all(): void;
  /** The modules told of each open and close. */
  modules: readonly VaskModule[];
}

export interface Island {
  control: OpenControl;
  /** The motion durations as the style sheet gave them at the last open or close. */
  motion(): Motion;
  /** When the island last opened (the notices were seen), by the wall clock; 0 before. */
  seen_at(): number;
  /**
   * Starts following the pointer and the keys. The page calls it once its modules are mounted,
   * so that a module's own Escape (the shelf's) is handled before the island's.
   */
  follow_input(): void;
}

export function mount_island(ctx: VaskContext, frame: Frame, host: IslandHost): Island {
  let motion = read_motion(() => "");
  let seen_at = 0;
  let class_timers: Array<() => void> = [];

  const control = new OpenControl({
    now: () => ctx.now(),
    set_timer: (fn, ms) => ctx.later(fn, ms),
    clear_timer: (cancel) => (cancel as () => void)(),
    show,
    menu_open: () => host.menu_shown(),
    focus_shown_inside: () => {
      const a = document.activeElement;
      if (!a || !frame.island.contains(a) || a instanceof HTMLInputElement || a instanceof HTMLTextAreaElement)
        return false;
      return a.matches(":focus-visible");
    },
    window_focus_inside: () =>
      document.hasFocus() &&
      (frame.island.contains(document.activeElement) || frame.drawer.contains(document.activeElement)),
    editing_city: () =>
      document.activeElement instanceof HTMLInputElement && document.activeElement.classList.contains("city"),
    detail: () => host.detail(),
    close_detail: () => host.set_detail(null),
  });

  function show(open: boolean): void {
    const html = document.documentElement;
    for (const cancel of class_timers) cancel();
    class_timers = [];
    motion = read_motion((name) => getComputedStyle(html).getPropertyValue(name));
    show_open_state(frame, open);
    const { island } = frame;
    if (open) {
      seen_at = Date.now();
      // Reopened while still closing: the closing look ends with the tidy-up it cancelled.
      island.classList.remove("closing");
      island.classList.add("opening", "anim");
      class_timers.push(ctx.later(() => island.classList.remove("anim"), ANIM_CLASS_MS));
      class_timers.push(ctx.later(() => island.classList.remove("opening"), OPENING_CLASS_MS));
      host.probe_all();
      for (const m of host.modules) m.on_open?.();
    } else {
      island.classList.remove("opening", "anim");
      island.classList.add("closing");
      host.close_menu();
      class_timers.push(
        ctx.later(() => {
          // The panel is out of sight: tidy it for the next open.
          island.classList.remove("closing");
          host.set_detail(null);
          frame.body.scrollTop = 0;
        }, motion.close),
      );
      for (const m of host.modules) m.on_close?.();
    }
    if (ctx.is_main) void ctx.call("osd_vask_open", { open }).catch(() => {});
    ctx.lay_out();
  }

  function follow_input(): void {
    frame.island.addEventListener("pointerenter", (e) => {
      const on_buttons = e.target instanceof Element && !!e.target.closest(".tjoin, .tcancel, .tact, .tdlx");
      control.pointer_enter(on_buttons);
    });
    frame.island.addEventListener("pointerleave", (e) => {
      const to = e.relatedTarget;
      control.pointer_leave(to instanceof Node && (frame.drawer.contains(to) || frame.menu.contains(to)));
    });
    frame.drawer.addEventListener("pointerleave", (e) => {
      control.pointer_leave(e.relatedTarget instanceof Node && frame.island.contains(e.relatedTarget));
    });
    frame.open_button.addEventListener("click", () => control.click());
    frame.island.addEventListener("pointerdown", () => control.user_focus());
    frame.island.addEventListener("keydown", () => control.user_focus());
    window.addEventListener("blur", () => control.blur());
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        if (host.menu_shown()) host.close_menu();
        else control.escape();
        return;
      }
      const on_face = document.activeElement instanceof Node && frame.tab.contains(document.activeElement);
      if (on_face && (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
        e.preventDefault();
        host.open_menu();
      }
    });
    frame.tab.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      host.open_menu();
    });
  }

  return { control, motion: () => motion, seen_at: () => seen_at, follow_input };
}
