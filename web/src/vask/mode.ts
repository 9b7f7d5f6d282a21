// The Mode chip (shown while `modes` is on): a native menu of the modes; the chosen one is
// saved as `mode` (a refused save is undone and logged "mode: " and the error).
import type { VaskContext, VaskModule } from "./context";
import { button } from "./dom";

export const MODES = ["Work", "Focus", "Meeting", "Stream"] as const;

export function mount_mode(ctx: VaskContext, chips: HTMLElement): VaskModule & { chip: HTMLButtonElement } {
  const chip = button("chip mode", "Mode");
  chips.append(chip);
  const draw = () => {
    const cfg = ctx.config();
    chip.hidden = cfg.modes !== true;
    const mode = typeof cfg.mode === "string" && cfg.mode !== "" ? cfg.mode : "";
    chip.textContent = mode || "Mode";
  };
  chip.addEventListener("click", () => {
    const current = ctx.config().mode;
    const items = [
      { text: current ? "Off" : "✓ Off", id: 1 },
      ...MODES.map((m, i) => ({ text: current === m ? `✓ ${m}` : m, id: i + 2 })),
    ];
    void ctx
      .call("menu_popup", { items })
      .then(async (id) => {
        if (typeof id !== "number" || id < 1 || id > MODES.length + 1) return;
        const next = id === 1 ? "" : MODES[id - 2]!;
        const before = ctx.config().mode ?? "";
        if (!(await ctx.save({ mode: next }))) {
          void ctx.call("log", { msg: "mode: set_prefs was refused" }).catch(() => {});
          await ctx.save({ mode: before });
        }
        draw();
      })
      .catch(() => {});
  });
  draw();
  return { chip, on_config: draw };
}
