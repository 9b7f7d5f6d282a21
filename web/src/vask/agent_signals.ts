// The signals as the page mounts them over the AI sessions: the closed face's chip counts the
// sessions that need the user and follows their changes; its click brings the one such session's
// terminal to the front, or opens the panel with the sessions' list.
import { make_announcer } from "./announce";
import type { VaskContext } from "./context";
import type { Drawer } from "./drawer";
import { needs_you, type AgentSession } from "./sessions";
import { mount_signals, type Signals } from "./signals";
import type { StatusItems } from "./status_items";

export interface AgentSignalsHost {
  drawer: Drawer;
  items: StatusItems;
  /** The closed face's place for the chip. */
  chip_parent: HTMLElement;
  panel: { readonly open: boolean; island_open(): void };
  quiet(): boolean;
  /** Every AI session the sessions list knows. */
  sessions(): AgentSession[];
}

export function mount_agent_signals(ctx: VaskContext, host: AgentSignalsHost): Signals {
  const signals = mount_signals(ctx, {
    drawer: host.drawer,
    items: host.items,
    chip_parent: host.chip_parent,
    announce: make_announcer(ctx.say),
    open_panel: () => host.panel.island_open(),
    quiet: () => host.quiet(),
    sessions: () =>
      host
        .sessions()
        .filter(needs_you)
        .map((s) => ({ id: s.id, agent: s.agent, title: s.title ?? "", project: s.project })),
    show_sessions: () => {
      if (!host.panel.open) host.panel.island_open();
    },
    open_terminal: (id) => open_agent_terminal(ctx, id),
    wall: () => Date.now(),
  });
  ctx.listen("agents", () => signals.sessions_changed());
  return signals;
}

/** Brings one agent session's terminal to the front (the sessions' own click does the same). */
function open_agent_terminal(ctx: VaskContext, id: string): void {
  void ctx.call("agent_focus", { id }).catch((e) => {
    void ctx.call("log", { msg: `top: agent_focus: ${String(e)}` }).catch(() => {});
  });
}
