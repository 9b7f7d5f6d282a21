// The battery: the closed face's battery item, the top-row chip and the battery tile (percent,
// and "Charging" on mains power; each shown as the widget list asks), a "Charging · {percent}%" message when mains power comes, and an alert at
// 20 % or less while not on mains power.
import { make_message } from "../shared/models/messages";
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { ClosedItems } from "./closed_items";
import type { VaskContext, VaskModule } from "./context";
import { el, record, tile_lines, view_shell } from "./dom";

export const LOW_PERCENT = 20;

export interface BatteryState {
  percent: number;
  charging: boolean;
}

export function read_battery(v: unknown): BatteryState | null {
  const r = record(v);
  if (!r || typeof r.percent !== "number" || !Number.isFinite(r.percent)) return null;
  return { percent: Math.min(100, Math.max(0, Math.round(r.percent))), charging: r.charging === true };
}

export function mount_battery(
  ctx: VaskContext,
  tiles: HTMLElement,
  items: ClosedItems,
  chips?: HTMLElement,
): VaskModule {
  const chip = view_shell("span", "chip bat", "battery/large/chip", chips);
  const tile = view_shell("div", "tile battery", "battery/large/tile", tiles);
  const { value, line } = tile_lines(tile, "Battery");
  let state: BatteryState | null = null;
  let known = false;

  function take(v: unknown): void {
    const next = read_battery(v);
    const before = state;
    state = next;
    if (next) {
      value.textContent = `${next.percent}%`;
      line.textContent = next.charging ? "Charging" : "On battery";
      tile.dataset.low = String(!next.charging && next.percent <= LOW_PERCENT);
      if (known && before && !before.charging && next.charging)
        ctx.messages.post(make_message("charge", { id: `charge|${ctx.now()}`, text: `Charging · ${next.percent}%` }));
    }
    const low = !!next && !next.charging && next.percent <= LOW_PERCENT;
    ctx.messages.hold(
      "battery",
      low ? make_message("devlow", { id: "battery-low", text: `Battery low · ${next!.percent}%`, own: true }) : null,
    );
    known = true;
    draw();
  }

  function draw(): void {
    const list = widgets_of({ ...ctx.config() });
    tile.hidden = !state || !view_shown(list, "battery", "large", "tile");
    chip.hidden = !state || !view_shown(list, "battery", "large", "chip");
    chip.textContent = state ? `${state.charging ? "⚡ " : ""}${state.percent}%` : "";
    chip.title = state ? `Battery ${state.percent}%${state.charging ? ", charging" : ""}` : "";
    chip.dataset.low = tile.dataset.low ?? "false";
    items.redraw("battery");
    ctx.lay_out();
  }

  items.register("battery", (span) => {
    span.textContent = state ? `${state.charging ? "⚡" : ""}${state.percent}%` : "";
  });
  ctx.listen("battery", take);
  void ctx.call("battery").then(take, () => {});
  return { on_config: draw };
}
