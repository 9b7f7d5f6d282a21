// An app button's own items: open or a new window, pin or unpin, close its windows.
import { describe, expect, it } from "vitest";
import { app_menu_items } from "./app_menu";
import { fresh_page } from "./fake_host";
import { FakeHost } from "./fake_host";
import type { Button } from "./row";

const app = { name: "Notepad", path: "C:\\notepad.exe", exe: "C:\\notepad.exe" };
const win = { hwnd: 5, pid: 5, title: "a.txt", exe: app.exe };

describe("an app button's menu", () => {
  it.each([
    ["a pin without windows", { main: [app] }, [], ["Open", "Unpin from dock"]],
    ["a running app not pinned", {}, [win], ["New window", "Pin to dock", "Close window"]],
    [
      "a pin with two windows",
      { main: [app] },
      [win, { ...win, hwnd: 6 }],
      ["New window", "Unpin from dock", "Close all windows"],
    ],
  ])("%s", async (_, cfg, wins, labels) => {
    new FakeHost();
    const page = fresh_page({}, cfg);
    const b = { el: document.createElement("button"), entry: { app, wins }, kind: "main" } as Button;
    expect((await app_menu_items(page, b)).map((i) => i.label)).toEqual(labels);
  });
});
