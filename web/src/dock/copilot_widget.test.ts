// The Copilot widget: drawn while the design has it on the dock and the app is installed, looked
// up once, opening the app on a click, and placed by the design's widget order.
import { describe, expect, it } from "vitest";
import { mount_copilot_widget } from "./copilot_widget";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_widgets } from "./widgets";

const APP = "shell:AppsFolder\\Microsoft.Copilot_8wekyb3d8bbwe!App";

function mount(answer: unknown, config: Record<string, unknown>) {
  const host = new FakeHost();
  host.answers.set("copilot_app", answer);
  host.answers.set("launch", null);
  host.answers.set("icon", null);
  host.answers.set("media_state", { title: "Blue", artist: "", app: "Player", playing: false });
  host.answers.set("battery", { percent: 64, charging: false });
  host.answers.set("dock_feed", null);
  const page = fresh_page({}, config);
  mount_copilot_widget(page, mount_widgets(page));
  return { host, page };
}

const trail_widgets = (page: ReturnType<typeof fresh_page>) =>
  [...page.el.trail.querySelectorAll(".widget")].map((w) => w.classList[1]);

describe("the Copilot widget", () => {
  it("opens the installed app and leaves the dock when the design takes it off", async () => {
    const { host, page } = mount(APP, { dockExtra: ["copilot"] });
    page.render();
    await settle();
    const widget = page.el.trail.querySelector<HTMLButtonElement>(".widget.copilot");
    expect(widget?.textContent).toBe("Copilot");
    expect(widget?.title).toBe("Click to open.");
    widget!.click();
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: APP }]);
    expect(host.args_of("icon")).toEqual([{ path: APP }]);

    page.config = { dockOff: [], dockExtra: [] };
    page.render();
    expect(page.el.trail.querySelector(".copilot")).toBeNull();
    page.config = { dockExtra: ["copilot"] };
    page.render();
    await settle();
    expect(page.el.trail.querySelector(".copilot")).not.toBeNull();
    expect(host.args_of("copilot_app")).toHaveLength(1);
  });

  it.each([
    ["not installed", null],
    ["a failed lookup", new Error("worker gone")],
  ])("is not drawn with %s", async (_, answer) => {
    const { host, page } = mount(
      answer instanceof Error
        ? () => {
            throw answer.message;
          }
        : answer,
      { dockExtra: ["copilot"] },
    );
    page.render();
    await settle();
    page.render();
    expect(page.el.trail.querySelector(".copilot")).toBeNull();
    expect(host.args_of("copilot_app")).toHaveLength(1);
  });

  it("is not looked up while the design leaves it off the dock", async () => {
    const { host, page } = mount(APP, { dockTemplate: "media" });
    page.render();
    await settle();
    expect(host.args_of("copilot_app")).toHaveLength(0);
  });

  it.each([
    [
      ["copilot", "media"],
      ["copilot", "media"],
    ],
    [
      ["media", "copilot"],
      ["media", "copilot"],
    ],
    [
      ["media", "copilot", "battery"],
      ["media", "copilot", "battery"],
    ],
    [
      ["battery", "copilot", "media"],
      ["battery", "copilot", "media"],
    ],
  ])("follows the widget order %j", async (order, drawn) => {
    const extra = order.includes("battery") ? ["copilot", "battery"] : ["copilot"];
    const { page } = mount(APP, { dockTemplate: "media", dockExtra: extra, widgetOrder: order });
    page.render();
    await settle();
    page.render();
    expect(trail_widgets(page)).toEqual(drawn);
  });
});
