// The terminal's own entry shows the terminal window's state and its tabs.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_terminal_state } from "./terminal_state";

const terminal = { name: "Larkspan Terminal", path: "velmoth:terminal", exe: "velmoth.exe" };

describe("the terminal entry", () => {
  it("asks for the tabs and shows the window's state and tab count", async () => {
    const host = new FakeHost();
    const page = fresh_page({}, { main: [terminal] });
    const buttons = mount_app_buttons(page);
    mount_terminal_state(page, buttons.row);
    page.render();
    await settle();
    expect(host.args_of("__emit").map((a) => a.event)).toContain("term-tabs-ask");
    const el = buttons.row.list()[0]!.el;
    expect(el.classList.contains("run")).toBe(false);
    host.fire("term-tabs", [{}, {}, {}]);
    host.fire("term-win", "front");
    expect(el.classList.contains("active")).toBe(true);
    expect(el.getAttribute("aria-label")).toBe("Larkspan Terminal (3 tabs)");
    expect(el.querySelectorAll(".dots i")).toHaveLength(3);
    host.fire("term-win", "closed");
    expect(el.classList.contains("run")).toBe(false);
    expect(el.querySelectorAll(".dots i")).toHaveLength(0);
  });
});
