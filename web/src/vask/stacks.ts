// The two stacks in the media card's slot area (`topStacks`: a left and a right slot, each
// showing one small widget by name). Items drawn as cards of their own (today in words, the next
// meeting and weather in words, the balance and the clock faces) take no slot.
import { STACK_ITEMS } from "../shared/models/widgets";
import type { Config, VaskModule } from "./context";
import { el, record } from "./dom";

const STACK_NAMES: Record<string, string> = {
  meet: "Meetings",
  meetw: "Next meeting",
  tasks: "Tasks",
  media: "Media",
  timer: "Timer",
  alarm: "Alarm",
  world: "World clock",
  devbat: "Batteries",
  pad: "Pad",
  rec: "Recorder",
  wxw: "Weather",
  todayw: "Today",
  bal: "Balance",
  dflip: "Flip clock",
  danalog: "Analog clock",
  ddots: "Dots clock",
  ddigits: "Digital clock",
};

const OWN_CARDS = new Set(["todayw", "meetw", "wxw", "bal", "dflip", "danalog", "ddots", "ddigits"]);

export function mount_stacks(card: HTMLElement): VaskModule {
  const slots = el("div", "slots");
  card.append(slots);
  const draw = (cfg: Readonly<Config>) => {
    const st = record(cfg.topStacks);
    const chosen: Array<[string, string]> = [];
    for (const side of ["left", "right"] as const) {
      const item = st?.[side];
      if (typeof item === "string" && STACK_ITEMS.some(([k]) => k === item) && !OWN_CARDS.has(item))
        chosen.push([side, item]);
    }
    slots.replaceChildren(
      ...chosen.map(([side, item]) => {
        const s = el("div", `slot ${side}`);
        s.dataset.item = item;
        s.append(el("span", "sname", STACK_NAMES[item] ?? item));
        return s;
      }),
    );
    slots.hidden = chosen.length === 0;
  };
  draw({});
  return { on_config: draw };
}
