import { describe, expect, it } from "vitest";
import { catalogue_apps, filter_apps } from "./panel";

const app = (name: string, kind = "app") => ({ name, path: `C:\\${name}.lnk`, exe: "", aumid: "", kind });

describe("the app catalogue", () => {
  it("keeps the real apps of the answer", () => {
    const answer = [app("Word"), app("Uninstall Word", "clutter"), { name: "no path", path: "" }, 7, app("Excel")];
    expect(catalogue_apps(answer).map((a) => a.name)).toEqual(["Word", "Excel"]);
    expect(catalogue_apps("not a list")).toEqual([]);
  });

  it.each([
    ["", ["Excel", "Visual Studio Code", "Word"]],
    ["  ", ["Excel", "Visual Studio Code", "Word"]],
    ["co", ["Visual Studio Code"]],
    ["STUDIO vis", ["Visual Studio Code"]],
    ["paint", []],
  ])("search %j", (query, names) => {
    const apps = [app("Word"), app("Visual Studio Code"), app("Excel")];
    expect(filter_apps(apps, query).map((a) => a.name)).toEqual(names);
  });
});
