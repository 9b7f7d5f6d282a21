// Connections tab, "Clocks and timers": the world clocks (five at most, with their letters for
// the dots clock), the pomodoro lengths and the alarms set in the vask.
import { useCallback, useEffect, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { ArrowDown, ArrowUp, X } from "lucide-react";
import { Button, Card, Group, Note, Switch, TextField } from "../shared/ui";
import { invoke, listen } from "../shared/core";
import type { Config } from "./tab_api";
import { ErrorLine, Row, error_text, log, parts } from "./connections_parts";
import {
  MAX_CLOCKS,
  add_clock,
  default_code,
  label_entry,
  letters_entry,
  move_clock,
  read_clocks,
  search_places,
  time_at,
  type WorldClock,
} from "./connections_clocks";
import { POMO_ERROR, parse_minutes, read_pomo } from "./connections_text";
import {
  format_time,
  read_alarms,
  repeat_text,
  switch_alarm,
  write_alarms,
  alarms_seen,
  alarm_label,
  type Alarm,
} from "../vask/alarms";

const s = stylex.create({
  clock: { display: "flex", alignItems: "flex-end", gap: 8, flexWrap: "wrap" },
  name: { flexGrow: 1, flexBasis: 140, minWidth: 0 },
  letters: { width: 72 },
  time: { minWidth: 72, paddingBottom: 8, textAlign: "right", fontVariantNumeric: "tabular-nums" },
  pair: { display: "flex", gap: 12, flexWrap: "wrap" },
  minutes: { width: 140 },
});

function ClockRow(props: {
  clock: WorldClock;
  index: number;
  count: number;
  now: Date;
  clock24: boolean;
  change: (next: WorldClock | null, move?: -1 | 1) => void;
}) {
  const { clock } = props;
  const [name, set_name] = useState(clock.label);
  const [letters, set_letters] = useState(clock.code ?? "");
  useEffect(() => set_name(clock.label), [clock.label]);
  useEffect(() => set_letters(clock.code ?? ""), [clock.code]);
  const leave_name = () => {
    const label = label_entry(name, clock.label);
    set_name(label);
    if (label !== clock.label) props.change({ ...clock, label });
  };
  const leave_letters = () => {
    const entry = letters_entry(letters, clock);
    if (entry === null) {
      set_letters(clock.code ?? "");
      return;
    }
    set_letters(entry.code ?? "");
    if (entry.code !== clock.code) {
      const next: WorldClock = { zone: clock.zone, label: clock.label };
      if (entry.code !== undefined) next.code = entry.code;
      props.change(next);
    }
  };
  return (
    <li {...stylex.props(parts.item, s.clock)}>
      <div {...stylex.props(s.name)}>
        <TextField
          label="Name"
          value={name}
          maxLength={13}
          onChange={set_name}
          onBlur={leave_name}
          onKeyDown={(e) => {
            if (e.key === "Enter") leave_name();
          }}
        />
      </div>
      <div {...stylex.props(s.letters)}>
        <TextField
          label="Letters"
          value={letters}
          placeholder={default_code(clock)}
          maxLength={4}
          onChange={(v) => set_letters(v.toUpperCase())}
          onBlur={leave_letters}
          onKeyDown={(e) => {
            if (e.key === "Enter") leave_letters();
          }}
        />
      </div>
      <span {...stylex.props(s.time)}>{time_at(clock.zone, props.now, props.clock24)}</span>
      <Button variant="icon" label="Move up" disabled={props.index === 0} onClick={() => props.change(clock, -1)}>
        <ArrowUp size={16} />
      </Button>
      <Button
        variant="icon"
        label="Move down"
        disabled={props.index === props.count - 1}
        onClick={() => props.change(clock, 1)}
      >
        <ArrowDown size={16} />
      </Button>
      <Button variant="icon" label="Remove" onClick={() => props.change(null)}>
        <X size={16} />
      </Button>
    </li>
  );
}

function WorldClocks(props: { config: Readonly<Config>; save: (patch: Config) => Promise<boolean> }) {
  const clocks = read_clocks(props.config.worldClocks);
  const clock24 = props.config.clock24 === true;
  const [query, set_query] = useState("");
  const [now, set_now] = useState(() => new Date());
  useEffect(() => {
    const t = setInterval(() => set_now(new Date()), 30_000);
    return () => clearInterval(t);
  }, []);
  const matches = search_places(query, clocks);
  const store = (next: WorldClock[]) => void props.save({ worldClocks: next });
  const change = (index: number) => (next: WorldClock | null, move?: -1 | 1) => {
    if (move) store(move_clock(clocks, index, move));
    else if (next === null) store(clocks.filter((_, i) => i !== index));
    else store(clocks.map((c, i) => (i === index ? next : c)));
  };
  const add_first = () => {
    const first = matches[0];
    if (!first) return;
    const next = add_clock(clocks, first);
    if (next) {
      store(next);
      set_query("");
    }
  };
  return (
    <Card label="World clocks">
      <Row name="World clocks" lines={["Up to five. The letters show on the dots clock."]} />
      {clocks.length > 0 && (
        <ul {...stylex.props(parts.list)}>
          {clocks.map((c, i) => (
            <ClockRow
              key={`${c.zone}|${i}`}
              clock={c}
              index={i}
              count={clocks.length}
              now={now}
              clock24={clock24}
              change={change(i)}
            />
          ))}
        </ul>
      )}
      {clocks.length >= MAX_CLOCKS ? (
        <Note>Five at most. Remove one to add another.</Note>
      ) : (
        <>
          <TextField
            label="Add a place"
            hideLabel
            placeholder="Type a city, such as San Francisco"
            value={query}
            onChange={set_query}
            id="places-search"
            onKeyDown={(e) => {
              if (e.key === "Enter") add_first();
            }}
          />
          {query.trim() !== "" &&
            (matches.length === 0 ? (
              <Note>No match. Try a big city nearby.</Note>
            ) : (
              <ul {...stylex.props(parts.list)}>
                {matches.slice(0, 5).map((p) => (
                  <li key={`${p.zone}|${p.name}`} {...stylex.props(parts.item)}>
                    <span {...stylex.props(parts.grow)}>
                      {p.name}, {p.country}
                    </span>
                    <Button
                      variant="subtle"
                      onClick={() => {
                        const next = add_clock(clocks, p);
                        if (next) {
                          store(next);
                          set_query("");
                        }
                      }}
                    >
                      Add
                    </Button>
                  </li>
                ))}
              </ul>
            ))}
        </>
      )}
    </Card>
  );
}

function Pomodoro(props: { config: Readonly<Config>; save: (patch: Config) => Promise<boolean> }) {
  const stored = read_pomo(props.config.pomo);
  const [work, set_work] = useState(String(stored.work));
  const [brk, set_brk] = useState(String(stored.brk));
  const [error, set_error] = useState<string | null>(null);
  useEffect(() => set_work(String(stored.work)), [stored.work]);
  useEffect(() => set_brk(String(stored.brk)), [stored.brk]);
  const leave = () => {
    const w = parse_minutes(work);
    const b = parse_minutes(brk);
    if (w === null || b === null) {
      set_error(POMO_ERROR);
      if (w === null) set_work(String(stored.work));
      if (b === null) set_brk(String(stored.brk));
    } else set_error(null);
    const next = { work: w ?? stored.work, brk: b ?? stored.brk };
    if (next.work !== stored.work || next.brk !== stored.brk) void props.save({ pomo: next });
  };
  return (
    <Card label="Pomodoro">
      <Row name="Pomodoro" />
      <div {...stylex.props(s.pair)}>
        {(
          [
            ["Focus minutes", work, set_work],
            ["Break minutes", brk, set_brk],
          ] as const
        ).map(([label, value, set]) => (
          <div key={label} {...stylex.props(s.minutes)}>
            <TextField
              label={label}
              inputMode="numeric"
              value={value}
              onChange={set}
              onBlur={leave}
              onKeyDown={(e) => {
                if (e.key === "Enter") leave();
              }}
            />
          </div>
        ))}
      </div>
      <ErrorLine text={error} />
    </Card>
  );
}

function Alarms(props: { clock24: boolean }) {
  const [text, set_text] = useState<unknown>(undefined);
  const [error, set_error] = useState<string | null>(null);
  const [saving, set_saving] = useState(false);
  const load = useCallback(async () => {
    try {
      set_text(await invoke("alarms_load"));
    } catch (e) {
      // The last shown alarms stay.
      log(`alarms: ${error_text(e)}`);
    }
  }, []);
  useEffect(() => {
    void load();
    const stop = listen("alarms", () => void load());
    return () => void stop.then((f) => f());
  }, [load]);
  const alarms = read_alarms(text);
  // One save at a time: the controls wait while one runs.
  const save = (next: Alarm[]) => {
    if (saving) return;
    const written = write_alarms(next, alarms_seen(text));
    set_saving(true);
    invoke("alarms_save", { text: written })
      .then(
        () => {
          set_text(written);
          set_error(null);
        },
        (e: unknown) => {
          set_error("Could not save your alarms.");
          log(`alarms: ${error_text(e)}`);
        },
      )
      .finally(() => set_saving(false));
  };
  const h12 =
    !props.clock24 && new Intl.DateTimeFormat(undefined, { hour: "numeric" }).resolvedOptions().hour12 === true;
  return (
    <Card label="Alarms">
      <Row name="Alarms" lines={["Add them in the vask's Alarms layer."]} />
      {alarms.length === 0 ? (
        <Note>No alarms yet.</Note>
      ) : (
        <ul {...stylex.props(parts.list)} aria-label="Alarms">
          {alarms.map((a) => (
            <li key={a.id} {...stylex.props(parts.item)}>
              <div {...stylex.props(parts.texts)}>
                <span {...stylex.props(parts.name, parts.mono)}>{format_time(a.h, a.m, h12)}</span>
                <span {...stylex.props(parts.line)}>
                  {a.label || "Alarm"} · {repeat_text(a).text}
                </span>
              </div>
              <Switch
                label={alarm_label(a, h12)}
                tooltip={a.on ? "Turn this alarm off" : "Turn this alarm on"}
                checked={a.on}
                disabled={saving}
                onChange={(on) => save(alarms.map((x) => (x.id === a.id ? switch_alarm(x, on, Date.now()) : x)))}
              />
              <Button
                variant="icon"
                label={`Remove ${alarm_label(a, h12)}`}
                title="Remove alarm"
                disabled={saving}
                onClick={() => save(alarms.filter((x) => x.id !== a.id))}
              >
                <X size={16} />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <ErrorLine text={error} />
      <Note>They ring only while Larkspan runs, even in Quiet. They do not wake the PC.</Note>
    </Card>
  );
}

export function TimersGroup(props: { config: Readonly<Config>; save: (patch: Config) => Promise<boolean> }) {
  return (
    <Group title="Clocks and timers" id="clocks">
      <WorldClocks config={props.config} save={props.save} />
      <Pomodoro config={props.config} save={props.save} />
      <Alarms clock24={props.config.clock24 === true} />
    </Group>
  );
}
