// Dragging a pinned entry: past 6 px it becomes a drag (the whole window takes the pointer), and
// the click that ends it does not open the app.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_reorder } from "./reorder";

const pin = (name: string) => ({ name, path: `C:\\${name}.exe`, exe: `C:\\${name}.exe` });

function pointer(type: string, x: number): PointerEvent {
  return new PointerEvent(type, { bubbles: true, clientX: x, clientY: 10, button: 0, pointerId: 1 });
}

describe("reordering", () => {
  it("starts a drag only past 6 px and swallows the click that ends it", async () => {
    const host = new FakeHost();
    host.answers.set("launch", null);
    const page = fresh_page({}, { main: [pin("A"), pin("B")] });
    const buttons = mount_app_buttons(page);
    mount_reorder(page, buttons.row);
    page.render();
    const a = page.el.apps.querySelector<HTMLButtonElement>("button.app")!;
    a.setPointerCapture = () => {};
    a.parentElement!.setPointerCapture = () => {};
    a.dispatchEvent(pointer("pointerdown", 10));
    a.dispatchEvent(pointer("pointermove", 14));
    expect(page.dragging).toBe(false);
    a.dispatchEvent(pointer("pointermove", 30));
    expect(page.dragging).toBe(true);
    expect(a.classList.contains("dragging")).toBe(true);
    a.dispatchEvent(pointer("pointerup", 30));
    a.click();
    await settle();
    expect(page.dragging).toBe(false);
    expect(host.args_of("launch")).toEqual([]);
  });
});
