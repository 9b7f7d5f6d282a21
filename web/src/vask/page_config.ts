// The vask page's configuration: read at start (none at all is the default look, an unreadable
// one leaves the floating capsule), changed keys told by other pages, and a design applied from
// the designer. Each new configuration sets the shape and the closed face's switches on the
// document and goes to the page's modules.
import { DEFAULT_LOOK } from "../shared/models/dock_entries";
import { first_run_vask } from "../shared/models/widgets";
import type { Config } from "./context";
import { record } from "./dom";
import { vask_shape, type VaskShape } from "./placement";

export interface PageConfigHost {
  /** Applies a look (all of it) to the page. */
  apply_look(cfg: Config): void;
  /** A new configuration for the modules. */
  changed(cfg: Config): void;
}

export interface PageConfig {
  config(): Config;
  shape(): VaskShape;
  /** Reads the configuration with `ask` (the `load_config` command), for `set` once the page starts. */
  load(ask: () => Promise<unknown>): Promise<Config>;
  /** Changed keys, as another page tells them; anything but an object is ignored. */
  merge(patch: unknown): void;
  /** A whole design from the designer, its look included; anything but an object is ignored. */
  apply_design(value: unknown): void;
  /** Applies a configuration. */
  set(next: Config): void;
}

export function page_config(html: HTMLElement, host: PageConfigHost): PageConfig {
  let config: Config = {};
  /** The configuration was read (an unreadable one leaves the floating capsule). */
  let known = false;
  let shape: VaskShape = "capsule";

  function set(next: Config): void {
    config = next;
    shape = vask_shape(known ? config : null);
    html.setAttribute("ishape", shape);
    html.setAttribute("data-closed-quiet", config.closedQuiet === false ? "off" : "on");
    html.setAttribute("data-closed-needs", config.closedNeeds === true ? "on" : "off");
    host.changed(config);
  }

  return {
    config: () => config,
    shape: () => shape,
    async load(ask) {
      let cfg: Config = {};
      try {
        const answer = await ask();
        known = true;
        if (record(answer)) cfg = answer as Config;
        else if (answer === null) {
          // No configuration at all (a first run, before the dock saved its own): the default
          // look (a black floating capsule) and the first run's widgets and cards.
          cfg = { ...DEFAULT_LOOK, ...first_run_vask() };
          host.apply_look(cfg);
        }
      } catch {
        // The configuration cannot be read: the shell's own defaults.
      }
      return cfg;
    },
    merge(patch) {
      const p = record(patch);
      if (!p) return;
      known = true;
      set({ ...config, ...p });
    },
    apply_design(value) {
      const v = record(value);
      if (!v) return;
      known = true;
      host.apply_look(v);
      set(v);
    },
    set,
  };
}
