// The search's quick actions: which ones a query finds, the theme entries and their note, and the
// two-step "Empty Recycle Bin" with its 4-second window.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, fresh_page, settle } from "./fake_host";
import { mount_panel } from "./panel_host";
import { mount_quick_grid } from "./quick_grid";
import { CONFIRM_MS, action_matches, mount_quick_search } from "./quick_search";

const STATE = { wifi: true, wifi_text: "Home", bt: true, net: null, light: true, sound: null };

async function setup(bin: string | null = "3 items, 1.0 GB") {
  const host = new FakeHost();
  host.answers.set("quick_state", STATE);
  host.answers.set("quick_bin", bin);
  host.answers.set("touch_count", 0);
  host.answers.set("start_apps", []);
  host.answers.set("recent_files", []);
  const page = fresh_page();
  mount_panel(page);
  mount_quick_search(page, mount_quick_grid(page));
  await settle();
  const search = page.el.inner.querySelector<HTMLInputElement>("input.search")!;
  const type = (text: string) => {
    search.value = text;
    search.dispatchEvent(new Event("input"));
  };
  const shown = () => [...page.el.inner.querySelectorAll(".qaction")].map((b) => b.textContent);
  const choose = (start: string) =>
    [...page.el.inner.querySelectorAll<HTMLButtonElement>(".qaction")]
      .find((b) => b.textContent!.startsWith(start))!
      .click();
  return { host, page, type, shown, choose };
}

afterEach(() => vi.useRealTimers());

describe("the search's quick actions", () => {
  it.each([
    ["mode", ["Light mode", "Dark mode"]],
    ["DARK", ["Dark mode"]],
    ["recycle", ["Empty Recycle Bin3 items, 1.0 GB"]],
    ["desk", ["Show desktop"]],
    ["", []],
    ["notepad", []],
  ])("%s finds %j", async (query, want) => {
    const { type, shown } = await setup();
    type(query);
    expect(shown()).toEqual(want);
  });

  it("offers no emptying for an empty or unreadable bin", async () => {
    for (const bin of ["Empty", null]) {
      const { type, shown } = await setup(bin);
      type("empty");
      expect(shown()).toEqual([]);
    }
    expect(action_matches("Empty Recycle Bin", "bin empty")).toBe(true);
  });

  it("switches the theme and says what the answer says", async () => {
    const { host, page, type, choose } = await setup();
    host.answers.set("quick_theme", false);
    type("dark");
    choose("Dark mode");
    await settle();
    expect(host.args_of("quick_theme")).toEqual([{ light: false }]);
    expect(page.el.status.textContent).toBe("Dark mode on");
  });

  it("empties only on a second choice within four seconds", async () => {
    const { host, type, shown, choose } = await setup();
    host.answers.set("quick_bin_empty", "Empty");
    vi.useFakeTimers();
    type("empty");
    choose("Empty Recycle Bin");
    expect(shown()).toEqual(["Empty Recycle Bin: press again to confirm3 items, 1.0 GB"]);
    expect(document.querySelector(".q-bin .qsub")!.textContent).toBe("Right-click to empty");
    vi.advanceTimersByTime(CONFIRM_MS);
    expect(shown()).toEqual(["Empty Recycle Bin3 items, 1.0 GB"]);
    expect(document.querySelector(".q-bin .qsub")!.textContent).toBe("3 items, 1.0 GB");
    choose("Empty Recycle Bin");
    vi.advanceTimersByTime(CONFIRM_MS - 1);
    choose("Empty Recycle Bin");
    await settle();
    expect(host.args_of("quick_bin_empty")).toHaveLength(1);
    expect(document.querySelector(".q-bin .qsub")!.textContent).toBe("Empty");
    expect(shown()).toEqual([]);
  });
});
