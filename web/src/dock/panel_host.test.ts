// The search button, Escape and the `shot` event open and close the panel with the catalogue.
import { describe, expect, it } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_panel } from "./panel_host";

const app = (name: string) => ({ name, path: `C:\\${name}.lnk`, exe: "", kind: "app" });

describe("the panel", () => {
  it("opens the catalogue from the search button and closes with the same button or Escape", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", [app("Word"), app("Excel")]);
    const page = fresh_page();
    mount_panel(page);
    page.el.search.click();
    await settle();
    expect(page.el.shell.classList.contains("open")).toBe(true);
    expect(page.el.inner.querySelector(".ptitle")?.textContent).toBe("Apps");
    expect([...page.el.inner.querySelectorAll(".tile .tname")].map((t) => t.textContent)).toEqual(["Excel", "Word"]);

    page.el.search.click();
    expect(page.el.shell.classList.contains("open")).toBe(false);
    expect(page.el.shell.classList.contains("closing")).toBe(true);

    page.el.search.click();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(page.panel_open()).toBe(false);
  });

  it("follows the shot event", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", []);
    const page = fresh_page();
    mount_panel(page);
    host.fire("shot", true);
    await settle();
    expect(page.panel_open()).toBe(true);
    expect(page.el.inner.querySelector(".empty span")?.textContent).toBe("No apps found.");
    host.fire("shot", false);
    expect(page.panel_open()).toBe(false);
  });
});

describe("the Pinned tag", () => {
  it("marks the catalogue's apps that are on the dock, by the entry rule or by their app id", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", [
      {
        name: "File Explorer",
        path: "shell:AppsFolder\\Microsoft.Windows.Explorer",
        exe: "",
        aumid: "Microsoft.Windows.Explorer",
        kind: "app",
      },
      { name: "Firefox", path: "C:\\Firefox.lnk", exe: "C:\\firefox.exe", kind: "app" },
      { name: "Paint", path: "C:\\Paint.lnk", exe: "C:\\paint.exe", kind: "app" },
    ]);
    const page = fresh_page();
    const explorer = {
      name: "File Explorer",
      path: "C:\\pins\\File Explorer.lnk",
      exe: "C:\\Windows\\explorer.exe",
      aumid: "Microsoft.Windows.Explorer",
    };
    const firefox = { name: "Firefox", path: "C:\\Firefox.lnk", exe: "C:\\firefox.exe" };
    page.config = { main: [explorer, firefox] };
    page.grouped = { main: [explorer, firefox].map((app) => ({ app, wins: [] })), secondary: [], running: [] };
    mount_panel(page);
    page.el.search.click();
    await settle();
    const tagged = [...page.el.inner.querySelectorAll(".tile")]
      .filter((t) => t.querySelector(".tag"))
      .map((t) => t.querySelector(".tname")?.textContent);
    expect(tagged).toEqual(["File Explorer", "Firefox"]);
  });
});
