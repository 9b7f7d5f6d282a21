// The meeting card of the panel: the first timed event that starts within the hour and has
// not ended, with "in N min" or "now" and its Join button; "No calendar" with Connect while
// no calendar is linked; hidden otherwise. Shown while the layout holds the meeting widget's
// chip view; drawn on each calendar state and each minute.
import { view_shown, widgets_of } from "../shared/models/widgets";
import { meet_card } from "./calendar";
import type { CalendarView } from "./calendar_view";
import type { VaskContext, VaskModule } from "./context";
import { button, el } from "./dom";

export function mount_meet_card(
  ctx: VaskContext,
  parent: HTMLElement,
  calendar: CalendarView,
  wall: () => number = () => Date.now(),
): VaskModule & { card: HTMLElement } {
  const card = el("section", "card meetc");
  card.dataset.view = "meet/large/chip";
  card.dataset.region = "meet";
  card.hidden = true;
  const title = el("span", "mctitle");
  const when = el("span", "mcwhen");
  const join = button("mcjoin", "Join");
  join.textContent = "Join";
  const connect = button("mcconnect", "Connect a calendar in Settings");
  connect.textContent = "Connect";
  card.append(title, when, join, connect);
  parent.append(card);
  let link = "";

  join.addEventListener("click", () => {
    if (link) void ctx.call("open_url", { url: link }).catch(() => {});
  });
  connect.addEventListener("click", () => void ctx.call("open_settings", { tab: "connections" }).catch(() => {}));

  function draw(): void {
    const c = meet_card(calendar.state(), Math.floor(wall() / 1000));
    const wanted = view_shown(widgets_of({ ...ctx.config() }), "meet", "large", "chip");
    const was = card.hidden;
    card.hidden = !wanted || c.kind === "hidden";
    join.hidden = true;
    connect.hidden = c.kind !== "nocal";
    card.classList.toggle("live", c.kind === "event" && c.live);
    if (c.kind === "nocal") {
      title.textContent = "No calendar";
      when.textContent = "";
      card.title = "No calendar linked yet";
    } else if (c.kind === "event") {
      title.textContent = c.title;
      when.textContent = c.when;
      card.title = c.tip;
      link = c.join;
      join.hidden = link === "";
      join.classList.toggle("live", c.live);
      join.setAttribute("aria-label", `Join ${c.tip}`);
      join.title = `Join ${c.tip}`;
    }
    if (was !== card.hidden) ctx.lay_out();
  }
  calendar.follow(draw);
  return { card, on_config: draw, on_open: draw };
}
