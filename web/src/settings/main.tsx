import "../shared/base.css";
import "../shared/core";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import * as stylex from "@stylexjs/stylex";
import { mark_keyboard_use } from "../shared/display";
import { invoke } from "../shared/core";

const styles = stylex.create({
  frame: { minHeight: "100vh" },
});

mark_keyboard_use();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <main {...stylex.props(styles.frame)} />
    </StrictMode>,
  );
  // Drawn: the window is shown now rather than by its fallback.
  setTimeout(() => void invoke("settings_ready"), 0);
}
