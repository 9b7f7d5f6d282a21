import "../shared/base.css";
import "../shared/core";
import { mark_keyboard_use } from "../shared/display";

mark_keyboard_use();
