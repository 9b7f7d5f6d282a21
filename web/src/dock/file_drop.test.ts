// Files dragged over the main dock tell the vask once per drag; other drags, and drags over an
// extra dock, tell it nothing.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_file_drop } from "./file_drop";

function drag(type: string, types: string[]): Event {
  const ev = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(ev, { dataTransfer: { types, getData: () => "" }, clientX: 5, clientY: 5, relatedTarget: null });
  return ev;
}

describe("dropping files", () => {
  it("tells the vask once per drag of files over the main dock", async () => {
    const host = new FakeHost();
    const told = () => host.args_of("__emit").filter((a) => a.event === "drag-start").length;
    // Listeners stay on the document: the extra dock's first, then the main dock's.
    const extra = fresh_page({ main_dock: false, label: "bar-2" });
    mount_file_drop(extra, mount_app_buttons(extra).row);
    document.dispatchEvent(drag("dragover", ["Files"]));
    await settle();
    expect(told()).toBe(0);

    const page = fresh_page();
    mount_file_drop(page, mount_app_buttons(page).row);
    document.dispatchEvent(drag("dragover", ["text/plain"]));
    await settle();
    expect(told()).toBe(0);
    document.dispatchEvent(drag("dragover", ["Files"]));
    document.dispatchEvent(drag("dragover", ["Files"]));
    await settle();
    expect(told()).toBe(1);
    document.dispatchEvent(drag("dragleave", ["Files"]));
    document.dispatchEvent(drag("dragover", ["Files"]));
    await settle();
    expect(told()).toBe(2);
  });
});
