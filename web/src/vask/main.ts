import "../shared/base.css";
import { log_unhandled_rejections } from "../shared/core";
import { mark_keyboard_use } from "../shared/display";

log_unhandled_rejections("top");
mark_keyboard_use();
