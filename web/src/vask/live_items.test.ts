import { describe, expect, it } from "vitest";
import { mount_live_items } from "./live_items";
import { mount_status_items } from "./status_items";
import { fake_vask } from "./test_context";

describe("live items", () => {
  it("show as urgent items with Click to clear, clear on a click, and go after 30 minutes", async () => {
    const v = fake_vask();
    const after = document.createElement("div");
    document.body.replaceChildren(after);
    const status = mount_status_items(after, () => {});
    const live = mount_live_items(v.ctx, status, undefined, () => v.ctx.now());
    live.add("a", "Reminder: Call Ana");
    await v.advance(10 * 60_000);
    live.add("b", "Missed alarm: Wake, 07:00");
    const buttons = () => [...status.root.querySelectorAll<HTMLButtonElement>(".sbtn")];
    expect(buttons().map((b) => [b.textContent, b.title, b.classList.contains("urgent")])).toEqual([
      ["Reminder: Call Ana", "Click to clear", true],
      ["Missed alarm: Wake, 07:00", "Click to clear", true],
    ]);
    await v.advance(21 * 60_000);
    expect(live.texts()).toEqual(["Missed alarm: Wake, 07:00"]);
    buttons()[0]!.click();
    expect(live.texts()).toEqual([]);
    expect(status.root.hidden).toBe(true);
  });
});
