// The vask's device messages (main vask, while the message kinds "device" or "devlow" are on):
// `devbat_list` is read at every `devices-changed`, at once and again 10 s later, and every 5
// minutes while the last read found a connected device with a level. From "ok" answers only:
// - "device": headphones or a mouse that connected since the previous read (never on the first
//   read), at most once in 10 minutes per device: "<name> connected" and " · <level>%";
// - "devlow": a level at or under 20, and again at or under 10, once per threshold until the
//   level is 30 or more again: "<name> at <level>%". The thresholds told are kept per device in
//   the page's storage ("vm.devlow"); a device's "device" message counts as telling them.
// A message stays valid while its device stays connected.
import { kind_on, make_message } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";
import { record } from "./dom";
import { device_kind, device_level, read_devices, type Device } from "./device_batteries";

export const AGAIN_AFTER_CHANGE_MS = 10_000;
export const WHILE_LEVEL_MS = 5 * 60_000;
export const DEVICE_QUIET_MS = 10 * 60_000;
const STORE_KEY = "vm.devlow";
const THRESHOLDS = [20, 10] as const;
const REARM_AT = 30;

/** A name cut for a message: 22 characters at most, else 21, trailing blanks removed, and "…". */
export function message_name(name: string): string {
  const chars = [...name];
  if (chars.length <= 22) return name;
  return `${chars.slice(0, 21).join("").trimEnd()}…`;
}

type Told = Record<string, number[]>;

function load_told(storage: Storage | null): Told {
  try {
    const r = record(JSON.parse(storage?.getItem(STORE_KEY) ?? "{}"));
    if (!r) return {};
    const told: Told = {};
    for (const [name, v] of Object.entries(r))
      if (Array.isArray(v)) told[name] = v.filter((x): x is number => typeof x === "number");
    return told;
  } catch {
    return {};
  }
}

export function mount_device_messages(
  ctx: VaskContext,
  storage: Storage | null = globalThis.localStorage ?? null,
): VaskModule {
  let previous: Set<string> | null = null;
  let connected = new Set<string>();
  const device_told_at = new Map<string, number>();
  let told = load_told(storage);
  let periodic: (() => void) | null = null;
  let in_flight = false;

  const wanted = (): boolean => {
    const sw = record(ctx.config().closedMsgs) ?? {};
    return kind_on("device", sw) || kind_on("devlow", sw);
  };
  const save = (): void => {
    try {
      storage?.setItem(STORE_KEY, JSON.stringify(told));
    } catch {
      // A full or missing storage only forgets what was told.
    }
  };

  function take(devs: Device[]): void {
    const now = ctx.now();
    const online = devs.filter((d) => d.connected && d.name.trim() !== "");
    connected = new Set(online.map((d) => d.name));
    const still = (name: string) => () => connected.has(name);
    let changed = false;
    for (const d of online) {
      const level = device_level(d.battery);
      const kind = device_kind(d.name);
      const name = message_name(d.name);
      let said_device = false;
      if (
        previous !== null &&
        !previous.has(d.name) &&
        (kind === "headphones" || kind === "mouse") &&
        now - (device_told_at.get(d.name) ?? -Infinity) >= DEVICE_QUIET_MS
      ) {
        device_told_at.set(d.name, now);
        said_device = true;
        ctx.messages.post(
          make_message("device", {
            id: `device|${d.name}|${now}`,
            text: `${name} connected${level === null ? "" : ` · ${level}%`}`,
            valid: still(d.name),
          }),
        );
      }
      if (level === null) continue;
      const before = told[d.name] ?? [];
      if (level >= REARM_AT) {
        if (before.length > 0) {
          delete told[d.name];
          changed = true;
        }
        continue;
      }
      const reached = THRESHOLDS.filter((t) => level <= t && !before.includes(t));
      if (reached.length === 0) continue;
      told[d.name] = [...before, ...reached];
      changed = true;
      if (!said_device)
        ctx.messages.post(
          make_message("devlow", { id: `devlow|${d.name}|${now}`, text: `${name} at ${level}%`, valid: still(d.name) }),
        );
    }
    if (changed) save();
    previous = connected;
    periodic?.();
    periodic = online.some((d) => device_level(d.battery) !== null) ? ctx.later(read, WHILE_LEVEL_MS) : null;
  }

  function read(): void {
    if (!wanted() || in_flight) return;
    in_flight = true;
    void ctx
      .call("devbat_list")
      .then(
        (v) => {
          const list = read_devices(v);
          if (list.status === "ok") take(list.devs);
        },
        () => {},
      )
      .finally(() => void (in_flight = false));
  }

  if (ctx.is_main) {
    ctx.listen("devices-changed", () => {
      read();
      ctx.later(read, AGAIN_AFTER_CHANGE_MS);
    });
    read();
  }
  return {
    on_config: () => {
      if (previous === null) read();
    },
  };
}
