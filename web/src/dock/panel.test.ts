// The panel: the catalogue with its states ("Loading apps", "Could not load your apps." and
// Retry), the "Pinned" tag, Ctrl+Enter, the "Recent" fold and the "More files" of a search.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, settle } from "./fake_host";
import { Panel, catalogue_apps, filter_apps } from "./panel";

const app = (name: string, kind = "app") => ({ name, path: `C:\\${name}.lnk`, exe: "", aumid: "", kind });
const file = (name: string, dir = "Documents") => ({ path: `C:\\Users\\u\\${dir}\\${name}`, name, dir, isDir: false });

afterEach(() => vi.useRealTimers());

function panel(pinned: string[] = []) {
  document.body.replaceChildren();
  const inner = document.createElement("div");
  document.body.append(inner);
  let closed = 0;
  const p = new Panel(inner, () => {}, { pinned: (a) => pinned.includes(a.name), close: () => closed++ });
  const text = (sel: string) => [...inner.querySelectorAll(sel)].map((e) => e.textContent);
  return { p, inner, text, closed: () => closed };
}

describe("the app catalogue", () => {
  it("keeps every kind the answer lists", () => {
    const answer = [app("Word"), app("Registry Editor", "tool"), { name: "no path", path: "" }, 7, app("Excel")];
    expect(catalogue_apps(answer).map((a) => a.name)).toEqual(["Word", "Registry Editor", "Excel"]);
    expect(catalogue_apps("not a list")).toEqual([]);
  });

  it.each([
    ["", ["Excel", "Visual Studio Code", "Word"]],
    ["co", ["Visual Studio Code"]],
    ["STUDIO vis", ["Visual Studio Code"]],
    ["paint", []],
  ])("search %j", (query, names) => {
    const apps = [app("Word"), app("Visual Studio Code"), app("Excel")];
    expect(filter_apps(apps, query).map((a) => a.name)).toEqual(names);
  });

  it("says it loads, then lists the apps with the Pinned tag; a failure offers Retry", async () => {
    const host = new FakeHost();
    host.answers.set("recent_files", []);
    const { p, inner, text } = panel(["Word"]);
    p.show({ kind: "apps", search: true });
    expect(text(".empty span")).toEqual(["Loading apps"]);
    await settle();
    expect(text(".empty span")).toEqual(["Could not load your apps."]);
    const retry = inner.querySelector<HTMLButtonElement>(".retry")!;
    expect(retry.hidden).toBe(false);
    host.answers.set("start_apps", [app("Word"), app("Registry Editor", "tool")]);
    retry.click();
    await settle();
    expect(inner.querySelector<HTMLElement>(".empty")!.hidden).toBe(true);
    expect(text(".tile .tname")).toEqual(["Registry Editor", "Word"]);
    expect(text(".tile .tag")).toEqual(["Pinned"]);
  });

  it("starts an app elevated with Ctrl+Enter when it is a program or shortcut", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", [app("Word"), { ...app("Store"), path: "shell:AppsFolder\\Store!App" }]);
    host.answers.set("launch_admin", null);
    const { p, inner } = panel();
    p.show({ kind: "apps", search: false });
    await settle();
    for (const t of inner.querySelectorAll(".tile"))
      t.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    await settle();
    expect(host.args_of("launch_admin")).toEqual([{ path: "C:\\Word.lnk" }]);
  });
});

describe("files in the panel", () => {
  it("folds the recent files open and opens one", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", []);
    host.answers.set(
      "recent_files",
      Array.from({ length: 15 }, (_, i) => file(`f${i}.txt`)),
    );
    host.answers.set("launch", null);
    const { p, inner, closed } = panel();
    p.show({ kind: "apps", search: false });
    await settle();
    expect(host.args_of("recent_files")[0]).toEqual({ limit: 30 });
    const fold = inner.querySelector<HTMLButtonElement>(".fold")!;
    expect(fold.getAttribute("aria-label")).toBe("Recently opened files");
    expect(inner.querySelectorAll(".recent .file")).toHaveLength(0);
    fold.click();
    expect(inner.querySelectorAll(".recent .file")).toHaveLength(12);
    inner.querySelector<HTMLButtonElement>(".recent .file")!.click();
    await settle();
    expect(host.args_of("launch")).toEqual([{ path: "C:\\Users\\u\\Documents\\f0.txt" }]);
    expect(closed()).toBe(1);
  });

  it("searches files 150 ms after the text last changed and leaves out the recent ones", async () => {
    const host = new FakeHost();
    host.answers.set("start_apps", []);
    host.answers.set("recent_files", [file("plan.md")]);
    host.answers.set("search_files", [file("plan.md"), file("plans", "Desktop")]);
    const { p, inner, text } = panel();
    p.show({ kind: "apps", search: true });
    await settle();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const field = inner.querySelector<HTMLInputElement>("input.search")!;
    for (const v of ["p", "pl", "pla"]) {
      field.value = v;
      field.dispatchEvent(new Event("input"));
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(50);
    vi.useRealTimers();
    await settle();
    expect(host.args_of("search_files")).toEqual([{ q: "pla" }]);
    expect(text(".more .fhead")).toEqual(["More files"]);
    expect(text(".more .fname")).toEqual(["plans"]);
  });
});
