// What the designer page offers the controls of its two steps (the dock step and the vask step).
// The page owns the working design, undo, the preview frames and the camera; a step only reads
// the design and hands back a new one.

/** The design keys of `config.json` that the designer edits, plus the page's private `onceKept`. */
export type Design = Record<string, unknown>;

/** Where the preview's camera looks. */
export type CameraTarget = { kind: "screen" } | { kind: "dock" } | { kind: "vask"; open: boolean };

export interface StepHost {
  /** The full configuration as read at start (never changed by the steps). */
  readonly config: Readonly<Record<string, unknown>>;
  /** The working design. Treat as read-only: pass a changed copy to `change`. */
  readonly design: Readonly<Design>;
  /** Replaces the working design: records undo, refreshes the frames, marks the page dirty. */
  change(next: Design): void;
  /** Shows a design under the pointer in the frames (null ends it); never recorded. */
  hover(preview: Design | null, caption?: string): void;
  /** Previews an accent colour in the frames (null ends it). */
  accent_preview(colour: string | null): void;
  /** Writes a line into the page's toast line. */
  toast(text: string): void;
  /** Moves the preview's camera. */
  camera(target: CameraTarget): void;
  /** Opens the other step ("dock" or "topbar"). */
  open_step(step: "dock" | "topbar"): void;
  /** The preview frames (null before they exist). */
  dock_frame(): HTMLIFrameElement | null;
  vask_frame(): HTMLIFrameElement | null;
  /** The preview's element and the scale the frames are drawn at (for pointer mapping). */
  preview_box(): { element: HTMLElement; scale: number } | null;
  /** The section named by the address ("apps", "widgets", "buttons", "layouts", ...), or null. */
  readonly section: string | null;
  /** True for the copy loaded ahead of time to fill the gallery cache ("#ahead"). */
  readonly ahead: boolean;
  /** Called by the vask step when the "ahead" copy has made every gallery picture. */
  ahead_done(): void;
}

export interface StepProps {
  host: StepHost;
}
