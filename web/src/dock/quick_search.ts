// The quick actions that the panel's search offers beside the apps: "Light mode", "Dark mode",
// "Show desktop" and, while the Recycle Bin holds something, "Empty Recycle Bin" (tagged with the
// bin's summary). Emptying asks twice: the first choice arms it for 4,000 ms, during which the
// entry reads "Empty Recycle Bin: press again to confirm" and the grid's bin tile "Right-click to
// empty"; a second choice in that time empties every bin.

import { call } from "../shared/core";
import type { DockPage } from "./page";
import type { QuickGrid } from "./quick_grid";

export const CONFIRM_MS = 4000;

interface Action {
  /** The name the query is matched against. */
  key: string;
  label: string;
  tag?: string;
  run(): void;
}

/** Whether every word of the query is part of the label (any case); an empty query matches nothing. */
export function action_matches(label: string, query: string): boolean {
  const words = query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== "");
  return words.length > 0 && words.every((w) => label.toLowerCase().includes(w));
}

export function mount_quick_search(page: DockPage, grid: QuickGrid): void {
  const search = page.el.inner.querySelector<HTMLInputElement>("input.search");
  if (!search) return;
  const list = document.createElement("div");
  list.className = "qsearch";
  list.setAttribute("role", "group");
  list.setAttribute("aria-label", "Quick actions");
  search.after(list);
  let armed: ReturnType<typeof setTimeout> | null = null;

  const say = (text: string): void => {
    page.el.status.textContent = text;
  };
  const disarm = (): void => {
    if (armed) clearTimeout(armed);
    armed = null;
    grid.arm_bin(false);
  };

  function theme(light: boolean): void {
    call("quick_theme", { light }).then((now) => {
      say(now === true ? "Light mode on" : "Dark mode on");
      void grid.refresh();
    }, page.fail("quick_theme"));
  }

  function actions(): Action[] {
    const out: Action[] = [
      { key: "Light mode", label: "Light mode", run: () => theme(true) },
      { key: "Dark mode", label: "Dark mode", run: () => theme(false) },
      {
        key: "Show desktop",
        label: "Show desktop",
        run: () => {
          page.close_panel();
          call("quick_show_desktop").catch(page.fail("quick_show_desktop"));
        },
      },
    ];
    const bin = grid.bin();
    if (bin !== null && bin !== "Empty")
      out.push({
        key: "Empty Recycle Bin",
        label: armed ? "Empty Recycle Bin: press again to confirm" : "Empty Recycle Bin",
        tag: bin,
        run: () => {
          if (!armed) {
            grid.arm_bin(true);
            armed = setTimeout(() => {
              armed = null;
              grid.arm_bin(false);
              draw();
            }, CONFIRM_MS);
            draw();
            return;
          }
          disarm();
          call("quick_bin_empty").then((text) => {
            if (typeof text === "string") grid.set_bin(text);
            draw();
          }, page.fail("quick_bin_empty"));
          draw();
        },
      });
    return out;
  }

  function draw(): void {
    const query = search!.value;
    const shown = actions().filter((a) => action_matches(a.key, query));
    list.replaceChildren(
      ...shown.map((a) => {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "qaction";
        b.textContent = a.label;
        if (a.tag) {
          const tag = document.createElement("span");
          tag.className = "qtag";
          tag.textContent = a.tag;
          b.append(tag);
        }
        b.addEventListener("click", () => a.run());
        return b;
      }),
    );
    page.lay_out();
  }

  search.addEventListener("input", draw);
  page.panel_openers.push(() => queueMicrotask(draw));
}
