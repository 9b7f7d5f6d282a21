// The microphone toggle (mute all default microphones) and the capture message: the first app
// using the microphone (or, with none, the camera) as "Mic in use: {app}" / "Camera in use:
// {app}" while it lasts. The microphones' mute state comes from the sound state (sound.ts).
import { make_message } from "../shared/models/messages";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { button, record } from "./dom";
import { icon } from "./icons";

export interface CaptureUse {
  kind: string;
  app: string;
}

export function read_capture(v: unknown): CaptureUse[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((e) => {
    const r = record(e);
    return r && (r.kind === "mic" || r.kind === "camera") && typeof r.app === "string"
      ? [{ kind: r.kind, app: r.app }]
      : [];
  });
}

/** The capture message's text, or "" when nothing uses either. */
export function capture_text(list: readonly CaptureUse[]): string {
  const first = list.find((c) => c.kind === "mic") ?? list[0];
  if (!first) return "";
  return `${first.kind === "mic" ? "Mic" : "Camera"} in use: ${first.app}`;
}

export interface MicToggle extends VaskModule {
  toggle: HTMLButtonElement;
  /** The microphones' mute from the sound state (null: unknown). */
  set_muted(muted: boolean | null): void;
  in_use(): boolean;
}

export function mount_mic(
  ctx: VaskContext,
  chips: HTMLElement,
  items: ClosedItems,
  reread_sound: () => void,
): MicToggle {
  const toggle = button("chip tog mic", "Microphone", "mic");
  toggle.dataset.view = "mic/large/chip";
  toggle.setAttribute("aria-pressed", "false");
  toggle.disabled = true;
  chips.append(toggle);
  let muted: boolean | null = null;
  let list: CaptureUse[] = [];

  const take = (v: unknown) => {
    list = read_capture(v);
    const text = capture_text(list);
    ctx.messages.hold(
      "capture",
      text ? make_message("capture", { id: `capture|${text}`, glyph: list[0]?.kind ?? "mic", text }) : null,
    );
    toggle.title = text || "Microphone";
  };
  toggle.addEventListener("click", () => {
    if (muted === null) return;
    void ctx.call("toggle_mute", { mic: true }).then(reread_sound, () => {});
  });
  items.register("mic", (span) => {
    span.replaceChildren(...(muted === null ? [] : [icon("mic")]));
    span.classList.toggle("muted", muted === true);
  });
  ctx.listen("capture", take);
  void ctx.call("capture_use").then(take, () => {});
  return {
    toggle,
    set_muted(m) {
      muted = m;
      toggle.disabled = m === null;
      toggle.setAttribute("aria-pressed", String(m === true));
      toggle.setAttribute("aria-label", m ? "Microphone off" : "Microphone");
      items.redraw("mic");
    },
    in_use: () => list.length > 0,
  };
}
