import { describe, expect, it } from "vitest";
import type { DndWord } from "./quiet";
import { fake_vask } from "./test_context";
import { mount_toasts } from "./toasts";

describe("notifications from other apps", () => {
  it("become messages with Open, which starts the app; none while Windows' Do Not Disturb is on", () => {
    const v = fake_vask();
    let word: DndWord = "off";
    mount_toasts(v.ctx, () => word);
    v.emit("toast", {
      id: 4,
      app: "Mail!App",
      path: "shell:AppsFolder\\Mail!App",
      name: "Mail",
      title: "Lunch at noon? The usual place, bring the notes",
      body: "",
    });
    expect(v.posted.map((m) => [m.kind, m.text, m.action, m.app])).toEqual([
      ["toast", "Lunch at noon? The usual…", "Open", "Mail!App"],
    ]);
    v.actions.get(v.posted[0]!.id)?.();
    expect(v.calls).toEqual([["launch", { path: "shell:AppsFolder\\Mail!App" }]]);
    word = "priority";
    v.emit("toast", { id: 5, app: "Mail!App", path: "", name: "Mail", title: "Later", body: "" });
    expect(v.posted.length).toBe(1);
  });

  it("uses the app's name when the notification has no title, and listens only in the main vask", () => {
    const v = fake_vask();
    mount_toasts(v.ctx, () => "off");
    v.emit("toast", { id: 1, app: "Chat.exe", path: "C:\\Chat.exe", name: "Chat", title: "" });
    expect(v.posted[0]?.text).toBe("Chat");
    const other = fake_vask({ main: false });
    mount_toasts(other.ctx, () => "off");
    other.emit("toast", { id: 1, app: "Chat.exe", path: "", name: "Chat", title: "Hi" });
    expect(other.posted).toEqual([]);
  });
});
