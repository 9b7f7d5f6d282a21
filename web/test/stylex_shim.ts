// StyleX compiles styles at build time; under Vitest (a dev server, where the compiler is off)
// components import this stand-in instead: styles become empty class lists, variables their names.
type Styles = Record<string, unknown>;

export function create<T extends Record<string, Styles>>(styles: T): T {
  return styles;
}

export function props(..._styles: unknown[]): { className?: string; style?: Record<string, string> } {
  return {};
}

export function defineVars<T extends Record<string, unknown>>(vars: T): { [K in keyof T]: string } {
  return Object.fromEntries(Object.keys(vars).map((k) => [k, `var(--${k})`])) as { [K in keyof T]: string };
}

export function keyframes(_frames: unknown): string {
  return "frames";
}

export function firstThatWorks(...values: string[]): string {
  return values[0] ?? "";
}
