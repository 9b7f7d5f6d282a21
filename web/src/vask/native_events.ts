// What native code and the other pages tell the vask page: the hit loop's pointer over the
// island, the keyboard hot key, a new scale, the designer's shots, `island-open` (with the mixer
// when it names it), changed preferences, and for the main vask the app in front and the owner
// coming back from idle.
import type { VaskContext } from "./context";
import type { Frame } from "./frame";
import type { OpenControl } from "./opening";
import type { VaskShape } from "./placement";

export interface NativeHost {
  control: Pick<OpenControl, "open" | "hit_in" | "hit_out" | "kb_focus" | "shot" | "island_open">;
  shape(): VaskShape;
  /** The scale changed: the last placement is stale; lay out again. */
  rescale(): void;
  mixer: { show(on: boolean): void };
  /** The card that holds the mixer (it takes keyboard focus when asked by keyboard). */
  media_card: HTMLElement;
  /** Changed preferences (anything but an object is ignored there). */
  prefs(patch: unknown): void;
  tick_clock(): void;
  /** Every feature region shown asks its service again. */
  probe_all(): void;
}

export interface NativeEvents {
  /** The app in front, as the window-events thread last told the main vask. */
  app_in_front(): unknown;
}

/**
 * Starts listening. It starts before anything is sent (the first placement comes later), so the
 * first `hit-in` is never missed.
 */
export function listen_to_native(ctx: VaskContext, frame: Frame, host: NativeHost): NativeEvents {
  const { control } = host;
  let foreground_app: unknown = null;
  ctx.listen("hit-in", () => control.hit_in(host.shape()), true);
  ctx.listen("hit-out", () => control.hit_out(), true);
  ctx.listen(
    "kb-focus",
    () => {
      control.kb_focus();
      frame.open_button.blur();
      frame.body.querySelector<HTMLElement>("button:not([disabled])")?.focus({ focusVisible: true } as FocusOptions);
    },
    true,
  );
  ctx.listen("rescale", () => host.rescale(), true);
  ctx.listen("shot", (p) => control.shot(p === true), true);
  ctx.listen("island-open", (p) => {
    control.island_open();
    if (p === "mixer" || (typeof p === "string" && p.startsWith("mixer-kb:"))) {
      host.mixer.show(true);
      // By keyboard the window takes focus first.
      if (p !== "mixer")
        void ctx.call("focus_top").then(
          () => host.media_card.focus(),
          () => {},
        );
    }
  });
  ctx.listen("prefs", (p) => host.prefs(p));
  if (ctx.is_main) {
    // Kept for the mode rules, which pick a mode by the app in front.
    ctx.listen("fg-app", (p) => void (foreground_app = p));
    ctx.listen("owner-idle", (p) => {
      if (p === true) return;
      host.tick_clock();
      if (control.open) host.probe_all();
    });
  }
  return { app_in_front: () => foreground_app };
}
