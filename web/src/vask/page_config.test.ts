import { describe, expect, it } from "vitest";
import type { Config } from "./context";
import { page_config } from "./page_config";

function setup() {
  const html = document.createElement("html");
  const looks: Config[] = [];
  const seen: Config[] = [];
  const page = page_config(html, { apply_look: (c) => void looks.push(c), changed: (c) => void seen.push(c) });
  const attrs = () => ["ishape", "data-closed-quiet", "data-closed-needs"].map((a) => html.getAttribute(a));
  return { html, page, looks, seen, attrs };
}

describe("the vask page's configuration", () => {
  // What `load_config` answers (an Error: refused), then the configuration, whether a look was
  // applied, and the shape, closed-quiet and closed-needs attributes.
  const cases: Array<[string, unknown, Config, boolean, string[]]> = [
    [
      "a configuration",
      { topShape: "attached", closedNeeds: true },
      { topShape: "attached", closedNeeds: true },
      false,
      ["attached", "on", "on"],
    ],
    [
      "none at all: the default look and the first run's widgets",
      null,
      {
        style: "invisible",
        topStyle: "black",
        topShape: "capsule",
        topWidgets: expect.arrayContaining([{ id: "dial", size: "large", view: "dots" }]),
        topStacks: { left: "todayw", right: "ddots" },
      },
      true,
      ["capsule", "on", "off"],
    ],
    ["unreadable: the floating capsule", new Error("no disk"), {}, false, ["capsule", "on", "off"]],
    ["not an object: read, so attached", [1], {}, false, ["attached", "on", "off"]],
  ];
  it.each(cases)("starts from %s", async (_name, answer, cfg, look, attrs) => {
    const t = setup();
    const read = await t.page.load(() => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)));
    expect(read).toEqual(cfg);
    expect(t.looks).toEqual(look ? [cfg] : []);
    t.page.set(read);
    expect(t.seen).toEqual([cfg]);
    expect(t.attrs()).toEqual(attrs);
  });

  it("merges keys told by another page and takes a design whole, its look too; ignores what is not an object", async () => {
    const t = setup();
    t.page.set(await t.page.load(() => Promise.reject(new Error("no disk"))));
    for (const odd of [null, "x", [1]]) {
      t.page.merge(odd);
      t.page.apply_design(odd);
    }
    expect(t.seen).toHaveLength(1);
    t.page.merge({ closedQuiet: false });
    // Told keys mean a configuration is known: no shape key is the attached vask.
    expect(t.page.config()).toEqual({ closedQuiet: false });
    expect(t.attrs()).toEqual(["attached", "off", "off"]);
    t.page.apply_design({ topShape: "capsule" });
    expect(t.page.config()).toEqual({ topShape: "capsule" });
    expect(t.looks).toEqual([{ topShape: "capsule" }]);
    expect(t.page.shape()).toBe("capsule");
  });
});
