// The setup page's picture: a small desktop that shows what each step is about. The vask
// capsule holds the clock (on the tools step it grows into two usage rows), the dock holds six
// app tiles (on the workshop step the third lifts above an empty slot), the done step shows a
// check tile, and the program's mark shows only on the welcome step.
import * as stylex from "@stylexjs/stylex";
import { Check } from "lucide-react";
import type { StepId } from "./wizard";
import { BrandMark, ClaudeMark, CodexMark } from "./marks";

const EASE = "cubic-bezier(.16, 1, .3, 1)";
const REDUCED = "@media (prefers-reduced-motion: reduce)";

const arrive = stylex.keyframes({
  from: { opacity: 0, transform: "translateY(12px) scale(.98)" },
  to: { opacity: 1, transform: "none" },
});

const s = stylex.create({
  picture: {
    position: "relative",
    flexShrink: 0,
    width: "100%",
    maxWidth: 496,
    height: 216,
    marginTop: 24,
    borderRadius: 14,
    overflow: "hidden",
    backgroundImage:
      "radial-gradient(120% 90% at 10% 10%, #ffd6e8 0%, transparent 55%), radial-gradient(90% 90% at 90% 20%, #cfe0ff 0%, transparent 60%), radial-gradient(100% 100% at 50% 100%, #d9f5e5 0%, transparent 60%), linear-gradient(135deg, #f3e8ff, #e0f2ff)",
  },
  arriving: {
    animationName: { default: arrive, [REDUCED]: "none" },
    animationDuration: "0.36s",
    animationTimingFunction: EASE,
    animationFillMode: "both",
  },
  capsule: {
    position: "absolute",
    left: "50%",
    top: 12,
    width: 112,
    height: 22,
    marginLeft: -56,
    borderRadius: 11,
    backgroundColor: "rgba(20, 20, 22, 0.86)",
    color: "#fff",
    fontSize: 11,
    lineHeight: "22px",
    textAlign: "center",
    overflow: "hidden",
    boxShadow: "0 4px 14px rgba(0,0,0,.18)",
    transitionProperty: "width, height, margin-left, border-radius, transform, opacity",
    transitionDuration: { default: "0.36s", [REDUCED]: "0s" },
    transitionTimingFunction: EASE,
  },
  capsuleWide: { width: 248, height: 84, marginLeft: -124, borderRadius: 22 },
  capsuleGone: { transform: "translateY(-60px)", opacity: 0 },
  clock: { display: "block", whiteSpace: "nowrap", fontVariantNumeric: "tabular-nums" },
  usage: { display: "flex", flexDirection: "column", gap: 10, padding: "14px 16px", textAlign: "left" },
  usageRow: { display: "flex", alignItems: "center", gap: 8, height: 20, fontSize: 12 },
  usageName: { width: 46 },
  meter: { flexGrow: 1, height: 6, borderRadius: 3, backgroundColor: "rgba(255,255,255,.18)", overflow: "hidden" },
  meterFill: { height: "100%", borderRadius: 3, backgroundColor: "#8f9bff" },
  usageValue: { width: 30, textAlign: "right", fontVariantNumeric: "tabular-nums" },
  markSmall: { width: 14, height: 14, flexShrink: 0 },
  dock: {
    position: "absolute",
    left: "50%",
    bottom: 20,
    height: 56,
    transform: "translateX(-50%)",
    display: "flex",
    alignItems: "center",
    gap: 8,
    padding: "0 8px",
    borderRadius: 18,
    backgroundColor: "rgba(255,255,255,.62)",
    boxShadow: "0 6px 20px rgba(0,0,0,.12)",
  },
  slot: { position: "relative", width: 40, height: 40 },
  slotEmpty: { borderRadius: 10, outline: "2px dashed rgba(60,60,67,.35)", outlineOffset: -2 },
  tile: {
    position: "absolute",
    inset: 0,
    borderRadius: 10,
    transitionProperty: "transform, box-shadow",
    transitionDuration: { default: "0.36s", [REDUCED]: "0s" },
    transitionTimingFunction: EASE,
  },
  lifted: {
    transform: "translate(28px, -64px) rotate(-6deg) scale(1.25)",
    boxShadow: "0 14px 26px rgba(0,0,0,.25)",
  },
  check: {
    position: "absolute",
    left: "50%",
    top: "50%",
    width: 72,
    height: 72,
    marginLeft: -36,
    marginTop: -58,
    borderRadius: 18,
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    color: "#fff",
    backgroundColor: "#0e8c41",
    boxShadow: "0 10px 24px rgba(14,140,65,.35)",
    animationName: { default: arrive, [REDUCED]: "none" },
    animationDuration: "0.24s",
    animationTimingFunction: EASE,
    animationFillMode: "both",
  },
  brand: {
    position: "absolute",
    left: "50%",
    top: 56,
    marginLeft: -28,
    width: 56,
    height: 56,
    animationName: { default: arrive, [REDUCED]: "none" },
    animationDuration: "0.24s",
    animationTimingFunction: EASE,
    animationFillMode: "both",
  },
});

const TILE_COLOURS = ["#ff9f0a", "#30b0c7", "#5e5ce6", "#34c759", "#ff375f", "#0a84ff"];

export function Picture(props: { step: StepId; clock: string; arriving: boolean }) {
  const { step } = props;
  const tools = step === "tools";
  return (
    <div {...stylex.props(s.picture, props.arriving && s.arriving)} data-step={step} aria-hidden="true">
      {step === "welcome" && (
        <div {...stylex.props(s.brand)}>
          <BrandMark size={56} />
        </div>
      )}
      <div
        {...stylex.props(s.capsule, tools && s.capsuleWide, step === "workshop" && s.capsuleGone)}
        data-part="capsule"
      >
        {tools ? (
          <div {...stylex.props(s.usage)}>
            {(
              [
                ["Claude", 51, ClaudeMark],
                ["Codex", 68, CodexMark],
              ] as const
            ).map(([name, pct, Mark]) => (
              <div key={name} {...stylex.props(s.usageRow)}>
                <Mark style={s.markSmall} />
                <span {...stylex.props(s.usageName)}>{name}</span>
                <span {...stylex.props(s.meter)}>
                  <span {...stylex.props(s.meterFill)} style={{ width: `${pct}%`, display: "block" }} />
                </span>
                <span {...stylex.props(s.usageValue)}>{pct}%</span>
              </div>
            ))}
          </div>
        ) : (
          <span {...stylex.props(s.clock)}>{props.clock}</span>
        )}
      </div>
      {step === "done" && (
        <div {...stylex.props(s.check)} data-part="check">
          <Check size={40} strokeWidth={3} />
        </div>
      )}
      <div {...stylex.props(s.dock)} data-part="dock">
        {TILE_COLOURS.map((colour, i) => {
          const lift = step === "workshop" && i === 2;
          return (
            <div key={colour} {...stylex.props(s.slot, lift && s.slotEmpty)}>
              <div {...stylex.props(s.tile, lift && s.lifted)} style={{ backgroundColor: colour }} />
            </div>
          );
        })}
      </div>
    </div>
  );
}
