// The designer's vask step: "What it shows" (which vask the preview shows, Arrange, the topic
// filter, then the closed-vask builder or the gallery) beside "How it looks" (colour, accent)
// and "Where it sits" (shape, whether the vask shows). Clicks on the vask preview edit it too.
import { useEffect, useMemo, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { DESIGNER_TOPICS, set_widget, widget_info } from "../shared/models/widgets";
import type { Design, StepProps } from "./step_api";
import { ClosedBuilder } from "./vask_builder";
import { Gallery } from "./vask_gallery";
import {
  ACCENTS,
  ACCENT_TITLE,
  AUTO_TITLE,
  CUSTOM_START,
  SHAPES,
  VASK_STYLES,
  accent_dot,
  auto_accent,
  vask_shape,
  vask_shown,
  vask_style,
  with_accent,
} from "./vask_look";
import { FIXED_PIECES, cannot_add, closed_pieces, place_piece, remove_piece } from "./vask_layouts";
import { gallery_views, list_of, refusal, topics_with_views } from "./vask_rules";
import { PreviewEditor } from "./vask_preview_edit";
import { Menu, MenuItem, Segmented, Switch } from "./vask_parts";
import { s } from "./vask_styles";
import { normalize_colour } from "../shared/colour";

type Which = "closed" | "open";

export function VaskStep(props: StepProps) {
  const { host } = props;
  const design = host.design;
  const views = useMemo(() => gallery_views(), []);
  const topics = useMemo(() => topics_with_views(views), [views]);
  const [which, set_which] = useState<Which>("closed");
  const [topic, set_topic] = useState<string | null>(null);
  const [arrange, set_arrange] = useState(false);
  const [widget_menu, set_widget_menu] = useState<{ id: string; x: number; y: number } | null>(null);
  const editor = useRef<PreviewEditor | null>(null);
  const design_ref = useRef(design);
  design_ref.current = design;
  const host_ref = useRef(host);
  host_ref.current = host;

  const show = (w: Which) => {
    set_which(w);
    host.camera({ kind: "vask", open: w === "open" });
  };

  useEffect(() => {
    host_ref.current.camera({ kind: "vask", open: false });
  }, []);

  // The editor follows the vask frame (it may be made or reloaded after the step opens).
  const frame = host.vask_frame();
  useEffect(() => {
    if (!frame) return;
    const ed = new PreviewEditor(frame, {
      design: () => design_ref.current,
      change: (d) => host_ref.current.change(d),
      toast: (t) => host_ref.current.toast(t),
      widget_menu: (id, x, y) => set_widget_menu({ id, x, y }),
      arrange_changed: set_arrange,
    });
    editor.current = ed;
    ed.attach();
    const again = () => ed.attach();
    frame.addEventListener("load", again);
    return () => {
      frame.removeEventListener("load", again);
      ed.set_arrange(false);
      ed.detach();
      editor.current = null;
    };
  }, [frame]);

  useEffect(() => {
    editor.current?.refresh();
  }, [design]);

  useEffect(() => {
    if (!arrange) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        editor.current?.set_arrange(false);
      }
    };
    document.addEventListener("keydown", key, true);
    return () => document.removeEventListener("keydown", key, true);
  }, [arrange]);

  const topic_filter = (
    <label {...stylex.props(s.row)}>
      <span>Show looks about</span>
      <select value={topic ?? ""} onChange={(e) => set_topic(e.target.value || null)} {...stylex.props(s.select)}>
        <option value="">All</option>
        {DESIGNER_TOPICS.map(({ topic: t }) => (
          <option key={t} value={t} disabled={!topics.includes(t)}>
            {t}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <div {...stylex.props(s.step)}>
      <section aria-label="What it shows" {...stylex.props(s.column)}>
        <h3 {...stylex.props(s.heading)}>What it shows</h3>
        <div {...stylex.props(s.row)}>
          <Segmented<Which>
            label="Which vask the screen shows"
            value={which}
            options={[
              ["closed", "Closed"],
              ["open", "Open"],
            ]}
            set={show}
          />
          <button
            type="button"
            aria-pressed={arrange}
            title="Move chips and cards in the vask, or take them off"
            onClick={() => {
              if (!arrange) show("open");
              editor.current?.set_arrange(!arrange);
            }}
            {...stylex.props(s.button, arrange && s.buttonOn)}
          >
            Arrange
          </button>
          {topic_filter}
        </div>
        {which === "closed" ? (
          <div {...stylex.props(s.scroll)}>
            <ClosedBuilder host={host} />
          </div>
        ) : (
          <Gallery host={host} views={views} topic={topic} />
        )}
      </section>
      <div {...stylex.props(s.column, s.scroll)}>
        <section aria-label="How it looks" {...stylex.props(s.group)}>
          <h3 {...stylex.props(s.heading)}>How it looks</h3>
          <Colour {...props} />
          <Accent {...props} />
        </section>
        <section aria-label="Where it sits" {...stylex.props(s.group)}>
          <h3 {...stylex.props(s.heading)}>Where it sits</h3>
          <Shape {...props} />
          <Switch
            label="Show the vask"
            line="Off means nothing along the top of the screen."
            on={vask_shown(design)}
            set={(on) => {
              host.change({ ...design, top: on });
              host.toast(on ? "Vask on." : "Vask off.");
            }}
          />
        </section>
      </div>
      {widget_menu && (
        <WidgetMenu
          {...props}
          id={widget_menu.id}
          at={{ x: widget_menu.x, y: widget_menu.y }}
          close={() => set_widget_menu(null)}
          camera={(open) => show(open ? "open" : "closed")}
        />
      )}
    </div>
  );
}

function Colour({ host }: StepProps) {
  const design = host.design;
  const now = vask_style(design);
  return (
    <div {...stylex.props(s.group)}>
      <div {...stylex.props(s.label)}>Colour</div>
      <div role="radiogroup" aria-label="Colour" {...stylex.props(s.swatches)} onPointerLeave={() => host.hover(null)}>
        {VASK_STYLES.map(([k, name]) => (
          <button
            key={k}
            type="button"
            role="radio"
            aria-checked={now === k}
            onPointerEnter={() => host.hover({ ...design, topStyle: k }, name)}
            onFocus={() => host.hover({ ...design, topStyle: k }, name)}
            onBlur={() => host.hover(null)}
            onClick={() => {
              host.hover(null);
              host.change({ ...design, topStyle: k });
              host.toast(`${name} vask.`);
            }}
            {...stylex.props(s.swatch, now === k && s.swatchOn)}
          >
            <span {...stylex.props(s.swatchFace)} style={{ background: SWATCH[k] }} />
            {name}
          </button>
        ))}
      </div>
    </div>
  );
}

const SWATCH: Record<string, string> = {
  white: "#ffffff",
  black: "#141416",
  midnight: "#1b2850",
  paper: "#f6efe2",
};

function Accent({ host }: StepProps) {
  const design = host.design;
  const [open, set_open] = useState(false);
  const pick = normalize_colour(design.accentPick);
  const auto = auto_accent(vask_style(design));
  const choose = (colour: string | null, name: string) => {
    host.accent_preview(null);
    host.change(with_accent(design, colour));
    host.toast(`Accent: ${name}.`);
  };
  const close = () => {
    host.accent_preview(null);
    set_open(false);
  };
  const preview = (c: string) => ({
    onPointerEnter: () => host.accent_preview(c),
    onFocus: () => host.accent_preview(c),
  });
  return (
    <div {...stylex.props(s.row, s.anchor)}>
      <span {...stylex.props(s.label)}>Accent</span>
      <button
        type="button"
        title={ACCENT_TITLE}
        aria-label={ACCENT_TITLE}
        aria-expanded={open}
        onClick={() => (open ? close() : set_open(true))}
        {...stylex.props(s.dot)}
        style={{ background: accent_dot(design) }}
      />
      {open && (
        <Menu label="Accent" close={close}>
          <div {...stylex.props(s.palette)} onPointerLeave={() => host.accent_preview(null)}>
            <button
              type="button"
              role="menuitemradio"
              aria-checked={pick === null}
              title={AUTO_TITLE}
              aria-label={AUTO_TITLE}
              {...preview(auto)}
              onClick={() => {
                set_open(false);
                choose(null, "Auto");
              }}
              {...stylex.props(s.paletteDot, pick === null && s.paletteOn)}
              style={{ background: `linear-gradient(135deg, #d10f3f 50%, #9c96f8 50%)` }}
            />
            {ACCENTS.map(([name, c]) => (
              <button
                key={c}
                type="button"
                role="menuitemradio"
                aria-checked={pick === c}
                title={name}
                aria-label={name}
                {...preview(c)}
                onClick={() => {
                  set_open(false);
                  choose(c, name);
                }}
                {...stylex.props(s.paletteDot, pick === c && s.paletteOn)}
                style={{ background: c }}
              />
            ))}
            <label
              title="Custom"
              {...stylex.props(s.paletteDot)}
              style={{
                background: "conic-gradient(red, yellow, lime, cyan, blue, magenta, red)",
                position: "relative",
              }}
            >
              <input
                type="color"
                aria-label="Custom"
                defaultValue={pick && !ACCENTS.some(([, c]) => c === pick) ? pick : CUSTOM_START}
                onInput={(e) => host.accent_preview(e.currentTarget.value)}
                onChange={(e) => {
                  set_open(false);
                  choose(e.currentTarget.value, e.currentTarget.value);
                }}
                style={{ opacity: 0, position: "absolute", inset: 0, width: "100%", height: "100%", cursor: "pointer" }}
              />
            </label>
          </div>
        </Menu>
      )}
    </div>
  );
}

function Shape({ host }: StepProps) {
  const design = host.design;
  const now = vask_shape(design);
  return (
    <div {...stylex.props(s.group)}>
      <div {...stylex.props(s.label)}>Shape</div>
      <div role="radiogroup" aria-label="Shape" {...stylex.props(s.shapes)}>
        {SHAPES.map((sh) => (
          <button
            key={sh.id}
            type="button"
            role="radio"
            aria-checked={now === sh.id}
            onClick={() => {
              host.change({ ...design, topShape: sh.id });
              host.toast(sh.toast);
            }}
            {...stylex.props(s.shape, now === sh.id && s.shapeOn)}
          >
            <span {...stylex.props(s.label)}>{sh.name}</span>
            <span {...stylex.props(s.note)}>{sh.line}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** Where a widget is now: on the closed vask, on the open vask, or off. */
function widget_place(design: Readonly<Design>, id: string): { closed: boolean; open: boolean } {
  const list = list_of(design);
  return {
    closed: closed_pieces(design).includes(id),
    open: list.some((x) => x.id === id && x.size === "large" && x.view !== "none"),
  };
}

function WidgetMenu(
  props: StepProps & { id: string; at: { x: number; y: number }; close: () => void; camera: (open: boolean) => void },
) {
  const { host, id } = props;
  const design = host.design;
  const info = widget_info(id);
  if (!info) return null;
  const where = widget_place(design, id);
  const always = FIXED_PIECES.has(id);
  const can_open = info.sizes.includes("large");
  const open_next: Design = { ...design, topWidgets: set_widget(list_of(design), id, "large", true) };
  const open_refused = can_open && !where.open ? refusal(design, open_next) : null;
  const closed_why = info.sizes.includes("compact") && !where.closed ? cannot_add(design, id) : null;
  const done = (d: Design | null, say: string, open: boolean) => {
    props.close();
    if (d) host.change(d);
    host.toast(say);
    props.camera(open);
  };
  return (
    <Menu label={info.name} at={props.at} close={props.close}>
      <div {...stylex.props(s.label)} style={{ padding: "4px 10px" }}>
        {info.name}
        {always ? " (always on)" : ""}
      </div>
      {info.sizes.includes("compact") && (
        <MenuItem
          label={(where.closed ? "✓ " : "") + "On the closed vask"}
          line={closed_why}
          disabled={closed_why !== null}
          pick={() =>
            where.closed
              ? done(null, `${info.name} is already on the closed vask.`, false)
              : done(
                  place_piece(design, id, closed_pieces(design).length),
                  `${info.name} is on the closed vask.`,
                  false,
                )
          }
        />
      )}
      {can_open && (
        <MenuItem
          label={(where.open ? "✓ " : "") + "On the open vask"}
          line={open_refused ? open_refused.mark : null}
          title={open_refused?.say}
          disabled={open_refused !== null}
          pick={() =>
            where.open
              ? done(null, `${info.name} is already on the open vask.`, true)
              : done(open_next, `${info.name} is on your vask.`, true)
          }
        />
      )}
      <MenuItem
        label="Off"
        disabled={always}
        pick={() => {
          let d: Design = { ...design, topWidgets: set_widget(list_of(design), id, "large", false) };
          const r = remove_piece(d, id);
          if (r.design) d = r.design;
          done(d, `${info.name} left your vask.`, where.open);
        }}
      />
    </Menu>
  );
}
