// The dock page: builds the frame and mounts each region, which owns its commands, events and
// drawing. The regions reach each other only through the `DockPage` they share.
import "../shared/base.css";
import "./dock.css";
import "./row_tools.css";
import { log_unhandled_rejections, page_mode, window_label } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";
import { mount_agent_marks, session_menu } from "./agent_marks";
import { mount_app_audio } from "./app_audio";
import { mount_app_buttons } from "./app_buttons";
import { app_menu_items } from "./app_menu";
import { mount_auto_hide } from "./auto_hide";
import { mount_badges } from "./badges";
import { mount_clock } from "./clock";
import { mount_copilot_widget } from "./copilot_widget";
import { mount_file_drop } from "./file_drop";
import { mount_flash } from "./flash";
import { mount_lang_chip } from "./lang_chip";
import { mount_layout } from "./layout";
import { InPageMenu } from "./menu";
import { DockPage, build_elements } from "./page";
import { mount_panel } from "./panel_host";
import { mount_quick_bt } from "./quick_bt";
import { mount_quick_grid } from "./quick_grid";
import { mount_quick_search } from "./quick_search";
import { mount_quick_wifi } from "./quick_wifi";
import { mount_quick_keyboard } from "./quick_keyboard";
import { mount_quick_links } from "./quick_links";
import { mount_reorder } from "./reorder";
import { mount_shell_menu } from "./shell_menu";
import { mount_start_buttons } from "./start_button";
import { mount_start_up } from "./start_up";
import { mount_terminal_state } from "./terminal_state";
import { mount_timer_widget } from "./timer_widget";
import { mount_tray } from "./tray";
import { mount_tray_panel } from "./tray_panel";
import { mount_vdesk } from "./vdesk";
import { mount_widgets } from "./widgets";

log_unhandled_rejections("bar");
mark_keyboard_use();

const label = window_label();
const preview = page_mode.preview;
const page = new DockPage(build_elements(document.getElementById("root") ?? document.body), {
  label,
  preview,
  main_dock: label === "bar" && !preview,
});
window.addEventListener("error", (e) => page.log(`${e.message} @${e.lineno}`));

const menu = new InPageMenu(page.el.mount, () => page.lay_out());
page.menu_open = () => menu.is_open;
const panel = mount_panel(page);
const quick = mount_quick_grid(page);
mount_quick_search(page, quick);
mount_quick_wifi(page, quick);
mount_quick_bt(page, quick);
mount_quick_keyboard(page, quick);
mount_quick_links(page, quick);
mount_layout(page, { menu, panel_anchor: panel.anchor });
mount_start_buttons(page);
mount_vdesk(page);
const buttons = mount_app_buttons(page);
mount_badges(page, buttons.row);
mount_flash(page, buttons.row);
mount_app_audio(page, buttons.row);
mount_terminal_state(page, buttons.row);
const marks = mount_agent_marks(page, buttons.row);
buttons.ai_rows_from(marks);
const widgets = mount_widgets(page);
mount_copilot_widget(page, widgets);
mount_timer_widget(widgets);
mount_tray_panel(page, mount_tray(page), menu);
mount_clock(page);
if (!preview) mount_lang_chip(page, widgets);
mount_auto_hide(page, () => buttons.hover);
mount_reorder(page, buttons.row);
mount_shell_menu(page, {
  menu,
  row: buttons.row,
  entry_items: (b) =>
    app_menu_items(page, b, {
      refresh: () => void buttons.refresh_windows(),
      announce: (text) => (page.el.status.textContent = text),
      sessions: (entry) => session_menu(marks.sessions_of(entry), page.fail),
    }),
});
mount_file_drop(page, buttons.row);
const start_up = mount_start_up(page, buttons);

void start_up.start();
