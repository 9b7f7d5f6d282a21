// The Copilot widget among the dock's widgets, while the design puts "copilot" on the dock: a
// button with the app's picture and the name "Copilot" ("Click to open.") that opens the app.
// The app is looked up once (`copilot_app`), when the widget is first wanted; without the app
// (null, or the lookup failed) the widget has nothing to open and is not drawn. The widgets
// module draws it at its place in the design's widget order.

import { call } from "../shared/core";
import { launch_item } from "../shared/launch";
import { path_picture } from "../shared/pictures";
import type { DockPage } from "./page";
import type { DockWidgets } from "./widgets";

export function mount_copilot_widget(page: DockPage, widgets: DockWidgets): void {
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

  const redraw = widgets.add("copilot", () => {
    if (app === undefined) {
      app = null;
      call("copilot_app").then((v) => {
        app = typeof v === "string" && v !== "" ? v : null;
        if (app) void show_picture(app);
        redraw();
      }, page.fail("copilot_app"));
    }
    return app ? widget : null;
  });

  async function show_picture(path: string): Promise<void> {
    const url = await path_picture(path, (p) => call("icon", { path: p })).catch(() => null);
    if (!url) return;
    picture.src = url;
    picture.hidden = false;
  }

  widget.addEventListener("click", () => {
    if (app) void launch_item(app, "Copilot");
  });
}
