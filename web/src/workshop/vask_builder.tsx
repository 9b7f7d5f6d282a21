// The closed-vask builder: the row of pieces (keys, drags, look menus), the add menu with its
// free pieces, the built-in and own layouts, and the two closed-vask switches.
import { useCallback, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import * as stylex from "@stylexjs/stylex";
import { Check, ChevronDown, Ellipsis, Plus, X } from "lucide-react";
import { DESIGNER_TOPICS, TAB_LOOKS, set_tab_look, tab_look, widget_info } from "../shared/models/widgets";
import type { Design, StepHost } from "./step_api";
import {
  BUILT_IN_LAYOUTS,
  FIXED_PIECES,
  apply_layout,
  apply_own_layout,
  cannot_add,
  closed_pieces,
  current_layout,
  drop_place,
  free_pieces,
  in_drop_zone,
  move_piece,
  own_layouts,
  piece_name,
  place_piece,
  remove_layout,
  remove_piece,
  rename_layout,
  save_layout,
  type Said,
} from "./vask_layouts";
import { Menu, MenuItem, Switch } from "./vask_parts";
import { s } from "./vask_styles";

const SAMPLE: Record<string, string> = {
  meet: "Standup in 12 min",
  focus: "Quiet",
  ai: "42% · 5 h",
  agents: "2 working",
  weather: "12°",
  media: "Slow Tide",
  shelf: "3 files",
  battery: "82%",
  reset: "1 h 20",
  screen: "3 h 05",
  lang: "ENG",
  cpu: "12%",
  mem: "48%",
  net: "2.1 MB/s",
  disk: "61%",
  gpu: "8%",
  devbat: "64%",
  tasks: "3 open",
  trading: "+1.2%",
  world: "NYC 04:10",
  timer: "24:59",
  mic: "Mic",
  vol: "40%",
};

/** The clock at 10:10 in the clock format in force. */
function ten_past_ten(design: Readonly<Design>): string {
  return design.clock24 === true ? "10:10" : "10:10 AM";
}

/** A piece's current text, as its look shows it. */
export function piece_text(design: Readonly<Design>, id: string): string {
  if (id === "clock") {
    const t = ten_past_ten(design);
    const look = tab_look(design.tabLooks, "clock");
    if (look === "tonly") return t;
    if (look === "tday") return `Mon ${t}`;
    if (look === "tstack") return `${t} · 9 Nov`;
    return `Mon 9 Nov ${t}`;
  }
  return SAMPLE[id] ?? piece_name(id);
}

interface Drag {
  id: string;
  from_list: boolean;
  x0: number;
  y0: number;
  x: number;
  y: number;
  moving: boolean;
}

type NameField = { mode: "new" } | { mode: "rename"; name: string };

export function ClosedBuilder(props: { host: StepHost }) {
  const { host } = props;
  const design = host.design;
  const pieces = closed_pieces(design);
  const row = useRef<HTMLDivElement>(null);
  const [drag, set_drag] = useState<Drag | null>(null);
  const [adding, set_adding] = useState(false);
  const [add_topic, set_add_topic] = useState<string | null>(null);
  const [look_menu, set_look_menu] = useState<string | null>(null);
  const [layout_menu, set_layout_menu] = useState<string | null>(null);
  const [name_field, set_name_field] = useState<NameField | null>(null);
  const [name, set_name] = useState("");

  const said = useCallback(
    (r: Said) => {
      if (r.design) host.change(r.design);
      if (r.say) host.toast(r.say);
    },
    [host],
  );

  const add = (id: string, place?: number) => {
    const why = cannot_add(design, id);
    if (why) {
      host.toast(why);
      return;
    }
    host.change(place_piece(design, id, place ?? pieces.length));
    host.toast(`${piece_name(id)} is on the closed vask.`);
  };

  // ---- dragging: after 5 px; the drop zone is the row grown by 16 px ----
  const start_drag = (e: ReactPointerEvent, id: string, from_list: boolean) => {
    if (e.button !== 0) return;
    if (e.target instanceof Element && e.target.closest("button") && !from_list) return;
    const d: Drag = { id, from_list, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, moving: false };
    set_drag(d);
    const move = (ev: PointerEvent) => {
      const moving = d.moving || Math.hypot(ev.clientX - d.x0, ev.clientY - d.y0) > 5;
      d.moving = moving;
      d.x = ev.clientX;
      d.y = ev.clientY;
      set_drag({ ...d });
    };
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      set_drag(null);
      if (!d.moving) {
        if (from_list) add(id);
        return;
      }
      drop(d, ev.clientX, ev.clientY);
    };
    const cancel = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      set_drag(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  };

  const drop = (d: Drag, x: number, y: number) => {
    const el = row.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    if (!in_drop_zone(box, x, y)) {
      if (!d.from_list) said(remove_piece(design, d.id));
      return;
    }
    const centres = [...el.querySelectorAll<HTMLElement>("[data-piece]")]
      .filter((p) => p.dataset.piece !== d.id)
      .map((p) => {
        const r = p.getBoundingClientRect();
        return r.left + r.width / 2;
      });
    const place = drop_place(centres, x);
    if (d.from_list) add(d.id, place);
    else host.change(place_piece(design, d.id, place));
  };

  const key_on_piece = (e: React.KeyboardEvent, id: string) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      said(move_piece(design, id, e.key === "ArrowLeft" ? -1 : 1));
      requestAnimationFrame(() => row.current?.querySelector<HTMLElement>(`[data-piece="${id}"]`)?.focus());
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      said(remove_piece(design, id));
    } else if (e.key === "Enter" && TAB_LOOKS[id]) {
      e.preventDefault();
      set_look_menu(id);
    }
  };

  const free = free_pieces(design, add_topic);
  const layouts = own_layouts(design.tabLayouts);
  const chosen = current_layout(design);

  const save_name = () => {
    if (!name_field) return;
    const r = name_field.mode === "new" ? save_layout(design, name) : rename_layout(design, name_field.name, name);
    said(r);
    if (r.design) set_name_field(null);
  };

  return (
    <div {...stylex.props(s.group)}>
      <div {...stylex.props(s.label)}>On the closed vask</div>
      <div ref={row} role="list" aria-label="Pieces on the closed vask" {...stylex.props(s.pieces)}>
        {pieces.map((id) => (
          <div
            key={id}
            role="listitem"
            tabIndex={0}
            data-piece={id}
            aria-label={`${piece_name(id)}: ${piece_text(design, id)}`}
            onKeyDown={(e) => key_on_piece(e, id)}
            onPointerDown={(e) => start_drag(e, id, false)}
            {...stylex.props(s.piece, drag?.moving && drag.id === id && !drag.from_list && s.pieceDragging, s.anchor)}
          >
            <span>{piece_text(design, id)}</span>
            {TAB_LOOKS[id] && (
              <button
                type="button"
                aria-label={`Look of ${piece_name(id)}`}
                title="Look"
                onClick={() => set_look_menu(look_menu === id ? null : id)}
                {...stylex.props(s.pieceButton)}
              >
                <ChevronDown size={14} />
              </button>
            )}
            {!FIXED_PIECES.has(id) && (
              <button
                type="button"
                aria-label={`Take ${piece_name(id)} off`}
                title="Take it off"
                onClick={() => said(remove_piece(design, id))}
                {...stylex.props(s.pieceButton)}
              >
                <X size={14} />
              </button>
            )}
            {look_menu === id && (
              <Menu label={`Look of ${piece_name(id)}`} close={() => set_look_menu(null)}>
                {(TAB_LOOKS[id] ?? []).map(([look, text]) => (
                  <MenuItem
                    key={look}
                    label={(tab_look(design.tabLooks, id) === look ? "✓ " : "") + text}
                    pick={() => {
                      set_look_menu(null);
                      host.change({ ...design, tabLooks: set_tab_look(design.tabLooks, id, look) });
                      host.toast(`${piece_name(id)}: ${text}.`);
                    }}
                  />
                ))}
              </Menu>
            )}
          </div>
        ))}
        <button
          type="button"
          aria-label="Add a piece"
          title="Add a piece"
          onClick={() => set_adding(!adding)}
          {...stylex.props(s.pieceButton)}
        >
          <Plus size={16} />
        </button>
      </div>
      <div {...stylex.props(s.row, s.anchor)}>
        <button type="button" onClick={() => set_adding(!adding)} {...stylex.props(s.button)} aria-expanded={adding}>
          <Plus size={14} /> Add a piece
        </button>
        {adding && (
          <Menu label="Add a piece" close={() => set_adding(false)}>
            <label {...stylex.props(s.row, s.note)} style={{ padding: "4px 8px" }}>
              Show pieces about
              <select
                value={add_topic ?? ""}
                onChange={(e) => set_add_topic(e.target.value || null)}
                {...stylex.props(s.select)}
              >
                <option value="">All</option>
                {DESIGNER_TOPICS.map((t) => (
                  <option key={t.topic} value={t.topic}>
                    {t.topic}
                  </option>
                ))}
              </select>
            </label>
            {free_pieces(design).length === 0 && <div {...stylex.props(s.note)}>Every piece is on the vask.</div>}
            {free.map((id) => {
              const why = cannot_add(design, id);
              return (
                <div key={id} onPointerDown={(e) => !why && start_drag(e, id, true)}>
                  <MenuItem
                    label={piece_name(id)}
                    line={why ?? widget_info(id)?.line}
                    disabled={why !== null}
                    pick={() => {
                      set_adding(false);
                      add(id);
                    }}
                  />
                </div>
              );
            })}
          </Menu>
        )}
      </div>

      <div {...stylex.props(s.label)}>Start from</div>
      <div role="radiogroup" aria-label="Start from" {...stylex.props(s.layouts)}>
        {BUILT_IN_LAYOUTS.map((l) => (
          <LayoutCard
            key={l.id}
            design={design}
            name={l.name}
            line={l.line}
            pieces={l.pieces}
            on={chosen === l.id}
            pick={() => {
              host.change(apply_layout(design, l));
              host.toast(`Layout: ${l.name}`);
            }}
          />
        ))}
        {layouts.map((l) => (
          <LayoutCard
            key={`own:${l.name}`}
            design={design}
            name={l.name}
            pieces={l.pieces.map((p) => p.id)}
            on={chosen === `own:${l.name}`}
            pick={() => {
              host.change(apply_own_layout(design, l));
              host.toast(`Layout: ${l.name}`);
            }}
          >
            <button
              type="button"
              aria-label="Rename or remove"
              title="Rename or remove"
              onClick={(e) => {
                e.stopPropagation();
                set_layout_menu(layout_menu === l.name ? null : l.name);
              }}
              {...stylex.props(s.iconButton)}
              style={{ position: "absolute", right: 4, top: 4 }}
            >
              <Ellipsis size={14} />
            </button>
            {layout_menu === l.name && (
              <Menu label="Rename or remove" close={() => set_layout_menu(null)}>
                <MenuItem
                  label="Rename"
                  pick={() => {
                    set_layout_menu(null);
                    set_name(l.name);
                    set_name_field({ mode: "rename", name: l.name });
                  }}
                />
                <MenuItem
                  label="Remove"
                  pick={() => {
                    set_layout_menu(null);
                    said(remove_layout(design, l.name));
                  }}
                />
              </Menu>
            )}
          </LayoutCard>
        ))}
      </div>
      {name_field ? (
        <div {...stylex.props(s.row)}>
          <input
            autoFocus
            aria-label="Name of your layout"
            placeholder="Name of your layout"
            value={name}
            maxLength={24}
            onChange={(e) => set_name(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") save_name();
              if (e.key === "Escape") {
                e.stopPropagation();
                set_name_field(null);
              }
            }}
            {...stylex.props(s.field)}
          />
          <button type="button" onClick={save_name} {...stylex.props(s.button)}>
            Save
          </button>
          <button type="button" onClick={() => set_name_field(null)} {...stylex.props(s.button)}>
            Cancel
          </button>
        </div>
      ) : (
        <div>
          <button
            type="button"
            title="Keep this arrangement as a layout of your own, by name"
            onClick={() => {
              set_name("");
              set_name_field({ mode: "new" });
            }}
            {...stylex.props(s.button)}
          >
            Save as my layout
          </button>
        </div>
      )}

      <Switch
        label="Quiet moon"
        line="A moon on the closed vask while Quiet is on."
        on={design.closedQuiet !== false}
        set={(on) => host.change({ ...design, closedQuiet: on })}
      />
      <Switch
        label="Needs you"
        line="A count on the closed vask while an AI session waits for you. Not tied to Usage."
        on={design.closedNeeds === true}
        set={(on) => host.change({ ...design, closedNeeds: on })}
      />
      {drag?.moving && (
        <div {...stylex.props(s.ghost)} style={{ left: drag.x + 8, top: drag.y + 8 }}>
          {piece_text(design, drag.id)}
        </div>
      )}
    </div>
  );
}

function LayoutCard(props: {
  design: Readonly<Design>;
  name: string;
  line?: string;
  pieces: string[];
  on: boolean;
  pick: () => void;
  children?: React.ReactNode;
}) {
  return (
    <div
      role="radio"
      aria-checked={props.on}
      tabIndex={0}
      onClick={props.pick}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          props.pick();
        }
      }}
      title={props.line}
      {...stylex.props(s.layout, props.on && s.layoutOn)}
    >
      <div {...stylex.props(s.row)}>
        {props.on && <Check size={12} />}
        <span {...stylex.props(s.label)}>{props.name}</span>
      </div>
      <div {...stylex.props(s.mini)} aria-hidden="true">
        {props.pieces.map((id) => (
          <span key={id} {...stylex.props(s.miniPiece)}>
            {id === "clock" ? ten_past_ten(props.design) : (SAMPLE[id] ?? piece_name(id))}
          </span>
        ))}
      </div>
      {props.line && <div {...stylex.props(s.note)}>{props.line}</div>}
      {props.children}
    </div>
  );
}
