// The program's mark and the two coding tools' marks, as the setup page and About draw them:
// simple glyphs of our own.
import * as stylex from "@stylexjs/stylex";

interface MarkProps {
  style?: stylex.StyleXStyles;
}

export function ClaudeMark(props: MarkProps) {
  return (
    <svg {...stylex.props(props.style)} viewBox="0 0 24 24" aria-hidden="true" data-mark="claude">
      <g stroke="#d97757" strokeWidth="2.6" strokeLinecap="round">
        <path d="M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4" />
      </g>
    </svg>
  );
}

export function CodexMark(props: MarkProps) {
  return (
    <svg {...stylex.props(props.style)} viewBox="0 0 24 24" aria-hidden="true" data-mark="codex">
      <path
        d="M12 2.5 20.5 7.3v9.4L12 21.5 3.5 16.7V7.3Z"
        fill="none"
        stroke="#10a37f"
        strokeWidth="2.2"
        strokeLinejoin="round"
      />
      <path
        d="m8.5 10 3 2-3 2M13 15h3"
        fill="none"
        stroke="#10a37f"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** The program's mark: a rounded square with a dock and a capsule. */
export function BrandMark(props: { size: number }) {
  return (
    <svg width={props.size} height={props.size} viewBox="0 0 56 56" aria-hidden="true">
      <rect width="56" height="56" rx="14" fill="#3b4cca" />
      <rect x="16" y="11" width="24" height="8" rx="4" fill="#fff" opacity="0.92" />
      <rect x="9" y="36" width="38" height="10" rx="5" fill="#fff" />
      <circle cx="17" cy="41" r="2.4" fill="#3b4cca" />
      <circle cx="28" cy="41" r="2.4" fill="#3b4cca" />
      <circle cx="39" cy="41" r="2.4" fill="#3b4cca" />
    </svg>
  );
}
