// The gallery "Looks for your vask": one checkbox tile per widget view, grouped, with its picture
// from the cache or the studio, its refusal mark, its card buttons and link note; a click puts
// the view on or takes it off, a refused one offers swaps.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Check, Link } from "lucide-react";
import type { Side } from "../shared/models/widgets";
import type { Design, StepHost } from "./step_api";
import {
  GROUPS,
  SIDE_LABEL,
  is_on,
  move_chip,
  move_to_side,
  put_on,
  row_status,
  full_sides,
  side_now,
  swaps,
  tile_mark,
  toggle,
  type GalleryView,
  type Outcome,
  type Swap,
} from "./vask_rules";
import { look_signature, studio_design, view_cache_part } from "./gallery_design";
import {
  NO_PICTURE,
  PicCache,
  box_size,
  cache_key,
  is_no_picture,
  open_idb_store,
  read_sizes,
  write_size,
  type Picture,
} from "./gallery_cache";
import { Studio } from "./gallery_studio";
import { outline_view } from "./vask_preview_edit";
import { Menu, MenuItem } from "./vask_parts";
import { s } from "./vask_styles";

let cache_opening: Promise<PicCache> | null = null;
function picture_cache(): Promise<PicCache> {
  cache_opening ??= open_idb_store()
    .catch(() => null)
    .then((store) => PicCache.open(store));
  return cache_opening;
}

function local_storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

type Pop =
  { kind: "side"; v: GalleryView; full: Record<Side, boolean> } | { kind: "swap"; v: GalleryView; swaps: Swap[] };

export function Gallery(props: { host: StepHost; views: readonly GalleryView[]; topic: string | null }) {
  const { host, views } = props;
  const design = host.design;
  const shown = props.topic === null ? views : views.filter((v) => v.topic === props.topic);
  const [cache, set_cache] = useState<PicCache | null>(null);
  const [, redraw] = useState(0);
  const none = useRef(new Set<string>());
  const near = useRef(new Set<string>());
  const sizes = useMemo(() => read_sizes(local_storage()), []);
  const [pop, set_pop] = useState<Pop | null>(null);
  const [pop_at, set_pop_at] = useState<{ x: number; y: number }>({ x: 0, y: 0 });
  const scroller = useRef<HTMLDivElement>(null);
  const design_ref = useRef(design);
  design_ref.current = design;
  const studio = useRef<Studio | null>(null);
  const asked = useRef(new Map<string, string>());
  const ahead_told = useRef(false);

  const key_of = useCallback(
    (d: Readonly<Design>, v: GalleryView) => cache_key(look_signature(d), view_cache_part(d, v)),
    [],
  );

  useEffect(() => {
    let live = true;
    void picture_cache().then((c) => live && set_cache(c));
    return () => {
      live = false;
    };
  }, []);

  // The studio lives as long as the gallery; it stops when the page hides.
  useEffect(() => {
    const st = new Studio({
      ahead: host.ahead,
      design_for: (v) => studio_design(design_ref.current, v),
      done: (v, pic) => {
        const k = asked.current.get(v.key) ?? key_of(design_ref.current, v);
        asked.current.delete(v.key);
        if (pic) {
          write_size(local_storage(), v.key, pic.w, pic.h);
          void picture_cache().then((c) => c.put(k, pic).then(() => redraw((n) => n + 1)));
        } else {
          none.current.add(k);
          redraw((n) => n + 1);
          void picture_cache().then((c) => c.put(k, NO_PICTURE));
        }
      },
      drained: () => redraw((n) => n + 1),
    });
    studio.current = st;
    const hide = () => st.stop();
    window.addEventListener("pagehide", hide);
    return () => {
      window.removeEventListener("pagehide", hide);
      st.stop();
      studio.current = null;
    };
  }, [host.ahead, key_of]);

  // Tiles within 120 px of the gallery's visible part.
  useEffect(() => {
    const root = scroller.current;
    if (!root || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          const k = (e.target as HTMLElement).dataset.key;
          if (!k) continue;
          if (e.isIntersecting) near.current.add(k);
          else near.current.delete(k);
        }
        redraw((n) => n + 1);
      },
      { root, rootMargin: "120px" },
    );
    for (const el of root.querySelectorAll("[data-key]")) io.observe(el);
    return () => io.disconnect();
  }, [shown.length, props.topic]);

  // What the studio should picture now.
  useEffect(() => {
    const st = studio.current;
    if (!st || !cache) return;
    const missing = (v: GalleryView) => {
      const k = key_of(design, v);
      return !cache.get(k) && !none.current.has(k);
    };
    const pool = host.ahead ? views : shown.filter((v) => near.current.has(v.key));
    const wanted = pool.filter(missing);
    for (const v of wanted) asked.current.set(v.key, key_of(design, v));
    st.want(wanted);
    if (host.ahead && !ahead_told.current && views.every((v) => !missing(v))) {
      ahead_told.current = true;
      host.ahead_done();
    }
  });

  const outcome = (o: Outcome, v: GalleryView, anchor: HTMLElement | null) => {
    const r = anchor?.getBoundingClientRect();
    if (r) set_pop_at({ x: r.left, y: r.bottom + 4 });
    if (o.kind === "changed") {
      host.change(o.design);
      host.toast(o.say);
    } else if (o.kind === "same") {
      if (o.say) host.toast(o.say);
    } else if (o.kind === "refused") {
      host.toast(o.refusal.say);
      set_pop({ kind: "swap", v, swaps: swaps(design, v, views) });
    } else {
      set_pop({ kind: "side", v, full: o.full });
    }
  };

  const click = (v: GalleryView, el: HTMLElement) => {
    host.camera({ kind: "vask", open: v.place !== "strip" });
    outcome(toggle(design, v), v, el);
  };

  const key_nav = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const tiles = [...e.currentTarget.querySelectorAll<HTMLElement>("[data-key][role=checkbox]")];
    const at = tiles.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    const here = tiles[at]!;
    const v = views.find((x) => x.key === here.dataset.key);
    if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      if (v) outcome(move_chip(design, v, e.key === "ArrowLeft" ? -1 : 1), v, here);
      return;
    }
    let next: HTMLElement | undefined;
    if (e.key === "ArrowLeft") next = tiles[at - 1];
    else if (e.key === "ArrowRight") next = tiles[at + 1];
    else if (e.key === "Home") next = tiles[0];
    else if (e.key === "End") next = tiles[tiles.length - 1];
    else if (e.key === "ArrowUp" || e.key === "ArrowDown") next = nearest(tiles, here, e.key === "ArrowUp" ? -1 : 1);
    else return;
    e.preventDefault();
    next?.focus();
    next?.scrollIntoView({ block: "nearest" });
  };

  return (
    <div {...stylex.props(s.group)} style={{ minHeight: 0, flex: "1 1 auto" }}>
      <h3 {...stylex.props(s.label)} style={{ margin: 0 }}>
        Looks for your vask
      </h3>
      <div ref={scroller} onKeyDown={key_nav} {...stylex.props(s.scroll)}>
        {GROUPS.map((g) => {
          const in_group = shown.filter((v) => v.group === g);
          if (in_group.length === 0) return null;
          return (
            <section key={g} aria-label={g} {...stylex.props(s.group)} style={{ marginBottom: 14 }}>
              <div {...stylex.props(s.row)}>
                <h4 {...stylex.props(s.heading)}>{g}</h4>
                {g === "Top row" && <span {...stylex.props(s.status)}>{row_status(design, views)}</span>}
              </div>
              <div {...stylex.props(s.tiles)}>
                {in_group.map((v) => {
                  const k = key_of(design, v);
                  const got = cache?.get(k) ?? null;
                  const pic = got && !is_no_picture(got) ? got : null;
                  return (
                    <Tile
                      key={v.key}
                      v={v}
                      design={design}
                      pic={pic}
                      none={none.current.has(k) || got !== null}
                      box={box_size(sizes, v.key, v.place)}
                      click={click}
                      side={(side, el) => outcome(move_to_side(design, v, side), v, el)}
                      hover={(on) => outline_view(host.vask_frame(), on ? v : null)}
                    />
                  );
                })}
              </div>
            </section>
          );
        })}
      </div>
      {pop?.kind === "side" && (
        <Menu label={`Where ${pop.v.name} goes`} at={pop_at} close={() => set_pop(null)}>
          {(["left", "right"] as const).map((side) => (
            <MenuItem
              key={side}
              label={SIDE_LABEL[side]}
              line={pop.full[side] ? "4 per card" : null}
              disabled={pop.full[side]}
              pick={() => {
                const v = pop.v;
                set_pop(null);
                outcome(put_on(design, v, side), v, null);
              }}
            />
          ))}
        </Menu>
      )}
      {pop?.kind === "swap" && (
        <Menu label={`Swap for ${pop.v.name}`} at={pop_at} close={() => set_pop(null)}>
          <div {...stylex.props(s.label)} style={{ padding: "4px 10px" }}>
            Swap for …
          </div>
          {pop.swaps.length === 0 && (
            <div {...stylex.props(s.note)} style={{ padding: "4px 10px" }}>
              No single view frees enough room. Take more off first.
            </div>
          )}
          {pop.swaps.map((sw) => (
            <MenuItem
              key={sw.off.key}
              label={sw.off.name}
              line={sw.say}
              pick={() => {
                set_pop(null);
                host.change(sw.design);
                host.toast(`${pop.v.name} is on your vask in place of ${sw.off.name}.`);
              }}
            />
          ))}
          <MenuItem label="Cancel" pick={() => set_pop(null)} />
        </Menu>
      )}
    </div>
  );
}

function nearest(tiles: HTMLElement[], here: HTMLElement, dir: -1 | 1): HTMLElement | undefined {
  const r = here.getBoundingClientRect();
  const cx = r.left + r.width / 2;
  const cy = r.top + r.height / 2;
  let best: HTMLElement | undefined;
  let best_d = Infinity;
  for (const t of tiles) {
    if (t === here) continue;
    const q = t.getBoundingClientRect();
    const qy = q.top + q.height / 2;
    if (dir < 0 ? qy >= cy - 1 : qy <= cy + 1) continue;
    const d = Math.abs(qy - cy) * 4 + Math.abs(q.left + q.width / 2 - cx);
    if (d < best_d) {
      best_d = d;
      best = t;
    }
  }
  return best;
}

function Tile(props: {
  v: GalleryView;
  design: Readonly<Design>;
  pic: Picture | null;
  /** No picture can be made: the tile shows its name only. */
  none: boolean;
  box: [number, number];
  click: (v: GalleryView, el: HTMLElement) => void;
  side: (side: Side, el: HTMLElement) => void;
  hover: (on: boolean) => void;
}) {
  const { v, design } = props;
  const on = is_on(design, v);
  const mark = on ? null : tile_mark(design, v);
  const now = on ? side_now(design, v) : null;
  const full = v.layer ? full_sides(design, v) : null;
  const [w, h] = props.pic ? [props.pic.w, props.pic.h] : props.box;
  const k = Math.min(1, (v.wide ? 300 : 136) / w, 84 / h);
  return (
    <div
      role="checkbox"
      aria-checked={on}
      aria-label={v.name}
      tabIndex={0}
      data-key={v.key}
      onClick={(e) => props.click(v, e.currentTarget)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === " " || e.key === "Enter")) {
          e.preventDefault();
          props.click(v, e.currentTarget);
        }
      }}
      onPointerEnter={() => props.hover(true)}
      onPointerLeave={() => props.hover(false)}
      onFocus={() => props.hover(true)}
      onBlur={() => props.hover(false)}
      {...stylex.props(s.tile, on && s.tileOn, v.wide && s.tileWide, mark !== null && s.tileRefused)}
    >
      {!(props.none && !props.pic) && (
        <div {...stylex.props(s.picBox)} style={{ width: Math.round(w * k), height: Math.round(h * k) }}>
          {props.pic && <PictureFrame pic={props.pic} scale={k} />}
        </div>
      )}
      <div {...stylex.props(s.tileHead)}>
        <span {...stylex.props(s.check, on && s.checkOn)} aria-hidden="true">
          {on && <Check size={10} />}
        </span>
        <span {...stylex.props(s.tileName)} title={v.name}>
          {v.name}
        </span>
        {v.note && (
          <span title={v.note} aria-label={v.note} role="img">
            <Link size={12} />
          </span>
        )}
      </div>
      {mark && <span {...stylex.props(s.markLabel)}>{mark}</span>}
      {v.layer && (
        <div {...stylex.props(s.sideButtons)}>
          {now && <span {...stylex.props(s.note)}>{SIDE_LABEL[now]}</span>}
          {(["left", "right"] as const).map((side) => (
            <button
              key={side}
              type="button"
              aria-pressed={now === side}
              aria-disabled={full?.[side] === true && now !== side}
              title={full?.[side] && now !== side ? "4 per card" : `Put it in the ${side} card`}
              onClick={(e) => {
                e.stopPropagation();
                props.side(side, e.currentTarget);
              }}
              {...stylex.props(s.sideButton, now === side && s.sideOn)}
            >
              {side === "left" ? "Left" : "Right"}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

const FONT_WAIT_MS = 250;
const SETTLE_CHECKS = 19;
const SETTLE_STEP_MS = 16;
const LOAD_RETRY_MS = 3000;

/** A picture in a sandboxed, inert frame of the studio's size, scaled so the crop fills its box. */
function PictureFrame(props: { pic: Picture; scale: number }) {
  const { pic, scale } = props;
  const [ready, set_ready] = useState(false);
  const [attempt, set_attempt] = useState(0);
  const ref = useRef<HTMLIFrameElement>(null);

  useEffect(() => {
    if (ready || attempt > 0) return;
    const t = window.setTimeout(() => set_attempt(1), LOAD_RETRY_MS);
    return () => window.clearTimeout(t);
  }, [ready, attempt]);

  const loaded = () => {
    const doc = ref.current?.contentDocument;
    const win = ref.current?.contentWindow;
    if (!doc || !win) {
      set_ready(true);
      return;
    }
    const fonts = Promise.race([
      doc.fonts?.ready ?? Promise.resolve(),
      new Promise((r) => window.setTimeout(r, FONT_WAIT_MS)),
    ]);
    void fonts.then(async () => {
      let last = "";
      for (let i = 0; i < SETTLE_CHECKS; i++) {
        const r = doc.body?.getBoundingClientRect();
        const now = r ? `${r.width}x${r.height}` : "";
        if (now === last) break;
        last = now;
        await new Promise((res) => window.setTimeout(res, SETTLE_STEP_MS));
      }
      set_ready(true);
    });
  };

  return (
    <iframe
      key={attempt}
      ref={ref}
      title=""
      aria-hidden="true"
      tabIndex={-1}
      sandbox="allow-same-origin"
      srcDoc={pic.html}
      onLoad={loaded}
      width={pic.sw}
      height={pic.sh}
      inert
      {...stylex.props(s.picFrame)}
      style={{
        width: pic.sw,
        height: pic.sh,
        transform: `scale(${scale}) translate(${-pic.x}px, ${-pic.y}px)`,
        opacity: ready ? 1 : 0,
      }}
    />
  );
}
