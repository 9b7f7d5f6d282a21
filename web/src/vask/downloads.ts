// Downloads: the browser's live downloads (`download-progress`) as a progress message on the
// closed face with a progress bar, pause/resume for all and cancel for a single one
// (`download_control`), "Download failed · …" when one fails; and finished downloads
// (`download-done`, from the Downloads folder watcher started with `watch_downloads`) as
// "Downloaded · {name}" with Show (a runnable file's folder) or Open.
import { make_message } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";
import { button, el, record } from "./dom";

export const SOURCE_GONE_MS = 10_000;

interface Live {
  src: number;
  id: number;
  name: string;
  got: number;
  total: number;
  paused: boolean;
  live: boolean;
}

/** The first `keep - 1` characters, trailing blanks removed, and "…" when longer than `keep`. */
export function cut_name(name: string, keep: number): string {
  const chars = Array.from(name);
  return chars.length <= keep
    ? name
    : chars
        .slice(0, keep - 1)
        .join("")
        .trimEnd() + "…";
}

/** The progress message's text for the live downloads. */
export function progress_text(list: readonly Live[]): string {
  const first = list[0];
  if (!first) return "";
  const parts = [list.length > 1 ? `${list.length} downloads` : "", first.name || "file"];
  if (list.every((d) => d.total > 0)) {
    const got = list.reduce((a, d) => a + d.got, 0);
    const total = list.reduce((a, d) => a + d.total, 0);
    parts.push(`${Math.min(100, Math.floor((got / total) * 100))}%`);
  }
  if (list.every((d) => d.paused)) parts.push("paused");
  return parts.filter((p) => p !== "").join(" · ");
}

export function mount_downloads(ctx: VaskContext, parts: { tab: HTMLElement; tside: HTMLElement }): VaskModule {
  const bar = el("span", "tdl");
  bar.hidden = true;
  const cancel = button("tdlx", "Cancel the download");
  cancel.textContent = "✕";
  cancel.hidden = true;
  parts.tab.append(bar);
  parts.tside.append(cancel);
  const downloads = new Map<string, Live>();
  const gone = new Map<number, () => void>();
  // Each message stands for one occurrence: the page keeps the ids it showed for days, and the
  // same file can finish again, a browser reuses its download ids, and a new run of downloads
  // (live ones after none) is news again. `run` names the progress message of the current run; it
  // is named anew when the run is paused or resumed, so that the message shows again with the
  // button that undoes it (such a turn is not counted toward the hourly limit of messages).
  const occurrence = () => `${Date.now()}|${++occurrences}`;
  let occurrences = 0;
  let run = { id: "", paused: false, turned: false };

  const live = () => [...downloads.values()].filter((d) => d.live);
  function control(op: string, list: readonly Live[]): void {
    for (const d of list) void ctx.call("download_control", { src: d.src, id: d.id, op }).catch(() => {});
  }
  function draw(): void {
    const list = live();
    const text = progress_text(list);
    const all_paused = list.length > 0 && list.every((d) => d.paused);
    if (!text) run = { id: "", paused: false, turned: false };
    else if (!run.id || run.paused !== all_paused)
      run = { id: `dlprog|${occurrence()}`, paused: all_paused, turned: run.id !== "" };
    ctx.messages.hold(
      "downloads",
      text
        ? make_message("dlprog", { id: run.id, text, action: all_paused ? "Resume" : "Pause", count: !run.turned })
        : null,
      () => control(all_paused ? "resume" : "pause", live()),
    );
    const known = list.length > 0 && list.every((d) => d.total > 0);
    bar.hidden = list.length === 0;
    bar.style.width = known
      ? `${Math.min(100, (list.reduce((a, d) => a + d.got, 0) / list.reduce((a, d) => a + d.total, 0)) * 100)}%`
      : "";
    cancel.hidden = list.length !== 1;
    ctx.lay_out();
  }
  cancel.addEventListener("click", () => control("cancel", live()));

  ctx.listen("download-progress", (v) => {
    const r = record(v);
    if (!r || typeof r.src !== "number") return;
    const src = r.src;
    const key = (id: unknown) => `${src}|${String(id)}`;
    if (r.ev === "start" && typeof r.id === "number") {
      const had = downloads.get(key(r.id));
      const name = typeof r.name === "string" && r.name !== "" ? r.name : (had?.name ?? "");
      downloads.set(key(r.id), { src, id: r.id, name, got: 0, total: 0, paused: false, live: false });
    } else if (r.ev === "progress" && Array.isArray(r.items)) {
      for (const i of r.items) {
        const it = record(i);
        if (!it || typeof it.id !== "number") continue;
        const d = downloads.get(key(it.id)) ?? {
          src,
          id: it.id,
          name: "",
          got: 0,
          total: 0,
          paused: false,
          live: false,
        };
        downloads.set(key(it.id), {
          ...d,
          got: typeof it.got === "number" ? it.got : d.got,
          total: typeof it.total === "number" ? it.total : d.total,
          paused: it.paused === true,
          live: true,
        });
      }
    } else if (r.ev === "end") {
      const d = downloads.get(key(r.id));
      downloads.delete(key(r.id));
      if (r.failed === true) {
        const name = d?.name ? cut_name(d.name, 20) : "file";
        ctx.messages.post(
          make_message("download", { id: `dlfail|${key(r.id)}|${occurrence()}`, text: `Download failed · ${name}` }),
        );
      }
    }
    // The browser's host has gone when its source stays silent.
    gone.get(src)?.();
    gone.set(
      src,
      ctx.later(() => {
        for (const [k, d] of downloads) if (d.src === src) downloads.delete(k);
        gone.delete(src);
        draw();
      }, SOURCE_GONE_MS),
    );
    draw();
  });

  ctx.listen("download-done", (v) => {
    const r = record(v);
    if (!r || typeof r.path !== "string") return;
    const count = typeof r.count === "number" ? r.count : 1;
    const name = typeof r.name === "string" ? r.name : "";
    const path = r.path;
    const id = `done|${path}|${count}|${occurrence()}`;
    if (count > 1) {
      ctx.messages.post(make_message("download", { id, text: `${count} files downloaded` }));
      return;
    }
    const runnable = r.runnable === true;
    ctx.messages.post(
      make_message("download", {
        id,
        text: `Downloaded · ${cut_name(name, 24)}`,
        action: runnable ? "Show" : "Open",
      }),
      () => void ctx.call(runnable ? "open_location" : "launch", { path }).catch(() => {}),
    );
  });
  if (ctx.is_main) void ctx.call("watch_downloads").catch(() => {});
  return {};
}
