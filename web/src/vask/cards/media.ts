// The media card (the shown media session: art, title, artist, source, transport and position
// with its seek bar; while no session plays, the kept last track with Open and Forget), the
// header's compact now-playing chip and the closed face's media item.
import type { ClosedItems } from "../closed_items";
import type { VaskContext, VaskModule } from "../context";
import { button, el } from "../dom";
import { icon } from "../icons";
import {
  clock_of,
  next_source,
  position_now,
  read_last_track,
  read_media_state,
  repeat_text,
  same_but_position,
  source_tip,
  track_line,
  type LastTrack,
  type MediaState,
} from "./media_model";

export const AFTER_CONTROL_MS = 250;
const SEEK_STEP_S = 5;

export interface MediaCard extends VaskModule {
  card: HTMLElement;
  state(): MediaState | null;
  /** The shown cover art's address, "" without one. */
  art(): string;
  /** Plays or pauses, as the card's play button does. */
  play_pause(): void;
  /** Calls `fn` whenever the session, or its art, changes. */
  follow(fn: () => void): void;
}

export function mount_media(ctx: VaskContext, card: HTMLElement, chips: HTMLElement, items: ClosedItems): MediaCard {
  const cbody = card.querySelector<HTMLElement>(".cbody") ?? card.appendChild(el("div", "cbody"));
  const view = el("div", "mview");
  const art = el("img", "mart");
  art.alt = "";
  art.hidden = true;
  const info = el("div", "minfo");
  const title = el("div", "mtitle");
  title.tabIndex = 0;
  title.setAttribute("role", "button");
  const artist = el("div", "martist");
  const source = button("msrc", "Source");
  // The source stands beside the artist: the transport row leaves it too little room.
  const by = el("div", "mby");
  by.append(artist, source);
  info.append(title, by);
  const ctl = el("div", "mctl");
  const prev = button("mprev", "Previous", "prev");
  const play = button("mplay", "Resume", "play");
  const next = button("mnext", "Next", "next");
  const shuffle = button("mshuf", "Shuffle off", "shuffle");
  const repeat = button("mrep", "Repeat off", "repeat");
  ctl.append(shuffle, prev, play, next, repeat);
  const pos = el("div", "mpos");
  const bar = el("div", "mbar");
  const fill = el("div", "mfill");
  bar.append(fill);
  const times = el("span", "mtime");
  pos.append(bar, times);
  const gone = el("div", "mgone");
  const open = button("mopen", "Open");
  open.textContent = "Open";
  const forget = button("mforget", "Forget");
  forget.textContent = "Forget";
  gone.append(open, forget);
  const row = el("div", "mrow2");
  row.append(ctl, gone);
  view.append(art, info, row, pos);
  const empty = el("p", "empty", "Nothing playing");

  const chip = button("chip playing", "Now playing");
  chip.dataset.view = "media/compact/chip";
  // The words shrink inside the chip's padding, ending in an ellipsis.
  const chip_text = el("span", "np-text");
  chip.append(chip_text);
  chip.hidden = true;
  chips.append(chip);

  let live: MediaState | null = null;
  let kept: LastTrack | null = null;
  let arrived = ctx.now();
  let art_key = "";
  let art_url = "";
  let ticking: (() => void) | null = null;
  const followers: Array<() => void> = [];
  // The position moves each second only while the panel shows the card; opening draws it afresh.
  let shown = ctx.is_open();

  const app_name = () => (live?.app ? live.app : "The player");

  function draw_position(): void {
    ticking?.();
    ticking = null;
    if (!live || live.duration === 0) {
      pos.hidden = true;
      return;
    }
    pos.hidden = false;
    const p = position_now(live, ctx.now() - arrived);
    times.textContent = `${clock_of(p)} / ${clock_of(live.duration)}`;
    fill.style.width = `${(p / live.duration) * 100}%`;
    bar.dataset.pos = String(Math.round(p));
    if (live.seek) {
      bar.setAttribute("role", "slider");
      bar.tabIndex = 0;
      bar.setAttribute("aria-label", "Position");
      bar.setAttribute("aria-valuemin", "0");
      bar.setAttribute("aria-valuemax", String(Math.round(live.duration)));
      bar.setAttribute("aria-valuenow", String(Math.round(p)));
    } else {
      bar.removeAttribute("role");
      bar.removeAttribute("tabindex");
    }
    if (shown && live.playing && p < live.duration) ticking = ctx.later(draw_position, 1000);
  }

  function load_art(): void {
    const face = live ? "live" : kept ? "kept" : "";
    const t = live ?? kept;
    const key = t ? `${face}|${t.title}|${t.artist}` : "";
    if (key === art_key) return;
    art_key = key;
    art.hidden = true;
    if (art_url) URL.revokeObjectURL(art_url);
    art_url = "";
    if (!t) return;
    ctx
      .call(live ? "media_art" : "media_last_art")
      .then((bytes) => {
        if (art_key !== key || !(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) return;
        art_url = URL.createObjectURL(new Blob([bytes]));
        art.src = art_url;
        art.hidden = false;
        for (const fn of followers) fn();
      })
      .catch(() => {});
  }

  function draw(): void {
    const t = live ?? kept;
    card.dataset.face = live ? "live" : kept ? "gone" : "none";
    cbody.replaceChildren(t ? view : empty);
    if (t) {
      title.textContent = t.title;
      artist.textContent = t.artist;
      gone.hidden = !!live;
      ctl.hidden = !live;
      if (live) {
        source.textContent = live.app;
        source.title = source_tip(live);
        source.disabled = live.sources.length < 2;
        prev.disabled = !live.prev;
        next.disabled = !live.next;
        play.disabled = !live.toggle;
        play.replaceChildren(icon(live.playing ? "pause" : "play"));
        play.setAttribute("aria-label", live.playing ? "Pause" : "Resume");
        shuffle.hidden = live.shuffle === null;
        shuffle.setAttribute("aria-label", live.shuffle ? "Shuffle on" : "Shuffle off");
        repeat.hidden = live.repeat === null;
        repeat.setAttribute("aria-label", repeat_text(live.repeat));
      } else if (kept) {
        source.textContent = `Last: ${kept.app}`;
        source.title = `Last played in ${kept.app}. ${kept.app} is closed.`;
        source.disabled = true;
        open.title = `Open ${kept.app} (last played: ${kept.title})`;
      }
    }
    draw_position();
    chip.hidden = !live;
    chip_text.textContent = live ? track_line(live.title, live.artist) : "";
    items.redraw("media");
    load_art();
    for (const fn of followers) fn();
    ctx.lay_out();
  }

  function take(v: unknown): void {
    const s = read_media_state(v);
    const was = live;
    live = s && s.title !== "" ? s : null;
    arrived = ctx.now();
    // The player repeats its state every few seconds while it plays: when only the position
    // moved, the rest of the card stands as drawn and the window keeps its size.
    if (was && live && same_but_position(was, live)) draw_position();
    else draw();
  }
  const reread = () => void ctx.call("media_state").then(take, () => {});
  const after = () => void ctx.later(reread, AFTER_CONTROL_MS);

  function control(b: HTMLButtonElement, action: string): void {
    const refuse = () => {
      b.classList.remove("shake");
      void b.offsetWidth;
      b.classList.add("shake");
      ctx.say(`${app_name()} did not respond`);
    };
    if (!live || b.disabled) return refuse();
    ctx
      .call("media_control", { action })
      .then((ok) => {
        if (ok !== true) refuse();
        after();
      })
      .catch(() => refuse());
  }
  for (const [b, action] of [
    [prev, "previous"],
    [next, "next"],
    [play, "playPause"],
    [shuffle, "shuffle"],
    [repeat, "repeat"],
  ] as const)
    b.addEventListener("click", () => control(b, action));

  function seek_to(secs: number): void {
    if (!live?.seek) return;
    const to = Math.min(Math.max(0, secs), live.duration);
    live = { ...live, position: to };
    arrived = ctx.now();
    draw_position();
    void ctx.call("media_seek", { id: live.id, secs: to }).then(after, () => {});
  }
  bar.addEventListener("click", (e) => {
    if (!live?.seek) return;
    const r = bar.getBoundingClientRect();
    if (r.width > 0) seek_to(((e.clientX - r.left) / r.width) * live.duration);
  });
  bar.addEventListener("keydown", (e) => {
    if (!live?.seek) return;
    const p = position_now(live, ctx.now() - arrived);
    if (e.key === "ArrowLeft" || e.key === "ArrowDown") seek_to(p - SEEK_STEP_S);
    else if (e.key === "ArrowRight" || e.key === "ArrowUp") seek_to(p + SEEK_STEP_S);
    else return;
    e.preventDefault();
  });
  const front = () => {
    if (live) void ctx.call("media_front", { id: live.id }).catch(() => {});
  };
  art.addEventListener("click", front);
  title.addEventListener("click", front);
  title.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") front();
  });
  source.addEventListener("click", () => {
    const to = live ? next_source(live) : null;
    if (to) void ctx.call("media_source", { id: to }).then(reread, () => {});
  });
  open.addEventListener("click", () => {
    if (!kept) return;
    const path = kept.id.includes("!") ? `shell:AppsFolder\\${kept.id}` : kept.id;
    if (path) void ctx.call("launch", { path }).catch(() => ctx.say(`${kept?.app || "The player"} did not open`));
  });
  forget.addEventListener("click", () => {
    kept = null;
    draw();
    void ctx.call("media_forget").catch(() => {});
  });

  items.register("media", (span) => {
    span.textContent = live ? track_line(live.title, live.artist) : "";
  });

  ctx.listen("media", take);
  ctx.listen("media-forget", () => {
    kept = null;
    draw();
  });
  reread();
  void ctx.call("media_last").then(
    (v) => {
      kept = read_last_track(v);
      draw();
    },
    () => {},
  );
  draw();
  return {
    card,
    state: () => live,
    art: () => (art.hidden ? "" : art_url),
    play_pause: () => control(play, "playPause"),
    follow: (fn) => void followers.push(fn),
    on_open: () => {
      shown = true;
      draw_position();
    },
    on_close: () => {
      shown = false;
      ticking?.();
      ticking = null;
    },
  };
}
