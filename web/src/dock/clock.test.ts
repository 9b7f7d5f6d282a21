// The clock: time over date, 12- or 24-hour by `clock24`, and gone when switched off.
import { describe, expect, it } from "vitest";
import { clock_texts, mount_clock } from "./clock";
import { FakeHost, fresh_page } from "./fake_host";

const at = new Date(2026, 11, 14, 15, 7, 30);

describe("the clock", () => {
  it.each([
    [false, "3:07 PM"],
    [true, "15:07"],
  ])("24-hour %s shows %s", (h24, time) => {
    expect(clock_texts(at, h24, "en-US")).toEqual({ time, date: "12/14/2026" });
  });

  it("is drawn in the trail unless switched off", () => {
    new FakeHost();
    const page = fresh_page({}, { clock24: true });
    mount_clock(page, () => at);
    page.render();
    expect(page.el.trail.querySelector(".clock .time")?.textContent).toBe("15:07");
    page.config = { clock: false };
    page.render();
    expect(page.el.trail.querySelector(".clock")).toBeNull();
  });
});
