// The widgets data the vask tells the dock: the calendar's part under "cal" (and the weather's
// under "wx" once it is given). The main vask window sends the whole object to the dock window
// "bar" as "widgets" whenever a part changes, and again when the dock's tiles say
// "widgets-hello" (they came up after it was sent).
import type { VaskContext } from "./context";

export interface DockWidgets {
  /** Sets one part; the data is sent when it changed. */
  set(part: string, value: unknown): void;
}

export function mount_dock_widgets(ctx: VaskContext): DockWidgets {
  const data: Record<string, unknown> = {};
  let last = "";
  const send = () => ctx.send("bar", "widgets", { ...data });
  ctx.listen("widgets-hello", () => {
    if (ctx.is_main && last !== "") send();
  });
  return {
    set(part, value) {
      data[part] = value;
      const now = JSON.stringify(data);
      if (now === last || !ctx.is_main) return;
      last = now;
      send();
    },
  };
}
