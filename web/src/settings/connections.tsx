import type { TabProps } from "./tab_api";

export function ConnectionsTab(_props: TabProps) {
  return null;
}
