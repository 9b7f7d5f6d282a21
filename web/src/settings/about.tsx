import type { TabProps } from "./tab_api";

export function AboutTab(_props: TabProps) {
  return null;
}
