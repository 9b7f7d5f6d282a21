// The feature regions no module of the page draws yet (the usage card, the sessions and
// notices list, the detail cards): each asks its service when shown and on its events, and
// shows its empty state until it has something (never made-up data).
import type { VaskContext } from "./context";
import { el } from "./dom";
import { FEATURES, feature, region_state, type FeatureRegion, type RegionState } from "./features";

export class Regions {
  private readonly states = new Map<string, RegionState>();

  /**
   * `ids`: the regions drawn here; `root(id)` their element now (null while not shown);
   * `detail()` the open detail card. `given`: regions whose service's answer another module of
   * the page already keeps and hands in (`take`): they never ask for it again themselves (the
   * sessions list, which may be megabytes, is then read once per change, not twice).
   */
  constructor(
    private readonly ctx: VaskContext,
    private readonly ids: ReadonlySet<string>,
    private readonly root: (id: string) => HTMLElement | null,
    private readonly detail: () => string | null,
    private readonly given: ReadonlySet<string> = new Set(),
  ) {
    for (const f of FEATURES) {
      if (!ids.has(f.id) || given.has(f.id)) continue;
      for (const name of f.events) ctx.listen(name, () => this.refresh(f));
    }
  }

  state(id: string): RegionState {
    return this.states.get(id) ?? { kind: "waiting" };
  }

  /** Every region shown now asks its service again. */
  probe_all(): void {
    for (const f of FEATURES) if (this.ids.has(f.id)) this.refresh(f);
  }

  /** A given region's answer, as its service gave it to the module that keeps it. */
  take(id: string, value: unknown): void {
    if (!this.given.has(id)) return;
    this.states.set(id, region_state({ value }));
    this.draw(id);
  }

  /** Asks one region's service (a detail card when it opens). */
  async probe(id: string): Promise<void> {
    const f = feature(id);
    if (!f || !this.ids.has(id) || this.given.has(id)) return;
    let state: RegionState;
    if (!f.probe) state = { kind: "empty", why: "" };
    else {
      try {
        state = region_state({ value: await this.ctx.call(f.probe) });
      } catch (e) {
        state = region_state({ failed: String(e) });
      }
    }
    this.states.set(id, state);
    this.draw(id);
  }

  /** Shows a region's state: its empty text until its service has something. */
  draw(id: string): void {
    const f = feature(id);
    const target = this.root(id);
    if (!f || !target) return;
    const s = this.state(id);
    target.dataset.state = s.kind;
    if (f.place === "list") {
      const had = !target.hidden;
      target.hidden = s.kind !== "ready";
      if (had !== !target.hidden) this.ctx.lay_out();
      return;
    }
    const cbody = target.querySelector<HTMLElement>(".cbody");
    if (cbody && s.kind !== "ready") cbody.replaceChildren(el("p", "empty", s.kind === "waiting" ? "" : f.empty));
  }

  private refresh(f: FeatureRegion): void {
    if (f.place === "detail" && f.id !== this.detail()) return;
    void this.probe(f.id);
  }
}
