// The Copilot widget in the row's trail, while the design puts "copilot" among the dock's widgets:
// a button with the app's picture and the name "Copilot" ("Click to open.") that opens the app.
// The app is looked up once (`copilot_app`), when the widget is first wanted; without the app
// (null, or the lookup failed) the widget has nothing to open and is not drawn. It sits before
// the Now playing and Battery widgets when the design puts it before them, else after them.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { path_picture } from "../shared/pictures";
import { dock_widgets } from "../workshop/design";
import { type DockPage, place_in } from "./page";

/** The widgets drawn in the trail's widget group, beside which Copilot takes its place. */
const GROUP = ["media", "battery"];

/** The trail place of the widget: before the group when no group widget comes first in `ids`. */
export function copilot_order(ids: readonly string[]): number {
  const at = ids.indexOf("copilot");
  return ids.slice(0, Math.max(0, at)).some((id) => GROUP.includes(id)) ? 1.1 : 0.9;
}

export function mount_copilot_widget(page: DockPage): void {
  const widget = document.createElement("button");
  widget.type = "button";
  widget.className = "widget copilot";
  widget.title = "Click to open.";
  widget.setAttribute("aria-label", "Copilot");
  const picture = document.createElement("img");
  picture.className = "cp-icon";
  picture.alt = "";
  picture.hidden = true;
  const name = document.createElement("span");
  name.className = "cp-name";
  name.textContent = "Copilot";
  widget.append(picture, name);

  // undefined: not asked yet; null: no app to open.
  let app: string | null | undefined;

  function draw(): void {
    const ids = dock_widgets(page.config);
    if (!ids.includes("copilot")) {
      widget.remove();
      return;
    }
    if (app === undefined) {
      app = null;
      call("copilot_app").then((v) => {
        app = typeof v === "string" && v !== "" ? v : null;
        if (app) void show_picture(app);
        draw();
        page.lay_out();
      }, page.fail("copilot_app"));
    }
    if (!app) widget.remove();
    else place_in(page.el.trail, widget, copilot_order(ids));
  }

  async function show_picture(path: string): Promise<void> {
    const url = await path_picture(path, (p) => call("icon", { path: p })).catch(() => null);
    if (!url) return;
    picture.src = url;
    picture.hidden = false;
  }

  widget.addEventListener("click", () => {
    if (app) void launch_item(app, "Copilot");
  });
  page.on_draw(draw);
}
