// Small controls of the vask step: a switch with its label and line, a segmented choice, and a
// pop-up menu that closes on Escape or a press outside.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { s } from "./vask_styles";

export function Switch(props: { label: string; line?: string; on: boolean; set: (on: boolean) => void }) {
  return (
    <div {...stylex.props(s.switchRow)}>
      <button
        type="button"
        role="switch"
        aria-checked={props.on}
        aria-label={props.label}
        onClick={() => props.set(!props.on)}
        {...stylex.props(s.switchTrack, props.on && s.switchOn)}
      >
        <span {...stylex.props(s.switchKnob)} />
      </button>
      <div>
        <div {...stylex.props(s.label)}>{props.label}</div>
        {props.line && <div {...stylex.props(s.note)}>{props.line}</div>}
      </div>
    </div>
  );
}

export function Segmented<T extends string>(props: {
  label: string;
  value: T;
  options: ReadonlyArray<[T, string]>;
  set: (v: T) => void;
}) {
  return (
    <div role="radiogroup" aria-label={props.label} {...stylex.props(s.segment)}>
      {props.options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={props.value === v}
          onClick={() => props.set(v)}
          onKeyDown={(e) => {
            if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
            e.preventDefault();
            const i = props.options.findIndex(([k]) => k === props.value);
            const next =
              props.options[(i + (e.key === "ArrowLeft" ? -1 : 1) + props.options.length) % props.options.length];
            if (next) props.set(next[0]);
          }}
          {...stylex.props(s.segButton, props.value === v && s.segOn)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

/** A menu under its anchor (or at a fixed point) that closes on Escape and on a press outside. */
export function Menu(props: { label: string; close: () => void; children: ReactNode; at?: { x: number; y: number } }) {
  const ref = useRef<HTMLDivElement>(null);
  const { close } = props;
  useEffect(() => {
    const el = ref.current;
    el?.querySelector<HTMLElement>("button:not([disabled]), input")?.focus({ preventScroll: true });
    const down = (e: PointerEvent) => {
      if (el && e.target instanceof Node && !el.contains(e.target)) close();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        close();
      }
    };
    document.addEventListener("pointerdown", down, true);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("pointerdown", down, true);
      document.removeEventListener("keydown", key, true);
    };
  }, [close]);
  // Fixed on the page, under its anchor (or above it when there is no room below), so no
  // scrolling column clips it.
  const [place, set_place] = useState<{ left: number; top: number }>(
    props.at ? { left: props.at.x, top: props.at.y } : { left: -9999, top: -9999 },
  );
  const at_x = props.at?.x;
  const at_y = props.at?.y;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const own = el.getBoundingClientRect();
    let left: number;
    let top: number;
    if (at_x !== undefined && at_y !== undefined) {
      left = at_x;
      top = at_y;
    } else {
      const a = el.parentElement?.getBoundingClientRect();
      if (!a) return;
      left = a.left;
      top = a.bottom + 4;
      if (top + own.height > window.innerHeight - 4 && a.top - own.height - 4 >= 4) top = a.top - own.height - 4;
    }
    left = Math.max(4, Math.min(left, window.innerWidth - own.width - 4));
    top = Math.max(4, Math.min(top, window.innerHeight - own.height - 4));
    set_place({ left, top });
  }, [at_x, at_y]);
  return (
    <div
      ref={ref}
      role="menu"
      aria-label={props.label}
      {...stylex.props(s.popover)}
      style={place}
      onKeyDown={(e) => {
        if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
        const items = [...(ref.current?.querySelectorAll<HTMLElement>("button:not([disabled])") ?? [])];
        const at = items.indexOf(document.activeElement as HTMLElement);
        const next = items[(at + (e.key === "ArrowDown" ? 1 : -1) + items.length) % items.length];
        if (next) {
          e.preventDefault();
          next.focus();
        }
      }}
    >
      {props.children}
    </div>
  );
}

export function MenuItem(props: {
  label: string;
  line?: string | null;
  disabled?: boolean;
  title?: string;
  pick: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={props.disabled}
      title={props.title}
      onClick={props.pick}
      {...stylex.props(s.menuItem)}
    >
      <span>{props.label}</span>
      {props.line && <span {...stylex.props(s.note)}>{props.line}</span>}
    </button>
  );
}
