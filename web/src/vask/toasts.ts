// Notifications from other apps (`toast`, main vask only): each becomes a message with the
// title (or the app's name) cut to 30 characters, the app's picture and "Open", which starts the app. Dropped
// while Windows' Do Not Disturb is on; messages of an app the user muted are held back by the
// strip's switches; the last ten are remembered, one per app and notification.
import { make_message, recent_add, short_title } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";
import { record } from "./dom";
import type { DndWord } from "./quiet";

interface Toast {
  id: number;
  app: string;
  path: string;
  name: string;
  title: string;
}

export function mount_toasts(ctx: VaskContext, dnd_word: () => DndWord): VaskModule & { recent(): Toast[] } {
  let recent: Toast[] = [];
  if (ctx.is_main)
    ctx.listen("toast", (v) => {
      const r = record(v);
      if (!r || typeof r.app !== "string") return;
      const word = dnd_word();
      if (word === "priority" || word === "alarms") return;
      const t: Toast = {
        id: typeof r.id === "number" ? r.id : 0,
        app: r.app,
        path: typeof r.path === "string" ? r.path : "",
        name: typeof r.name === "string" ? r.name : "",
        title: typeof r.title === "string" ? r.title : "",
      };
      recent = recent_add(recent, t);
      const text = short_title({ title: t.title || t.name, name: t.name });
      ctx.messages.post(
        make_message("toast", {
          id: `toast|${t.app}|${t.id}|${Date.now()}`,
          text,
          action: t.path ? "Open" : "",
          app: t.app,
          icon: t.path,
        }),
        () => void ctx.call("launch", { path: t.path }).catch(() => {}),
      );
    });
  return { recent: () => recent };
}
