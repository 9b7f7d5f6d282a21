// Connections tab, "Weather and calendar": the weather city and units, Google Calendar's
// sign-in (connections_gcal.tsx), and the calendar links (shown only by host and fingerprint: a link is a secret).
import { useEffect, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Disclosure, Group, Note, Switch, TextField } from "../shared/ui";
import { invoke } from "../shared/core";
import { ErrorLine, Masked, Row, error_text, obj, parts, str } from "./connections_parts";
import { add_link, link_label, read_links, remove_link } from "./connections_links";
import { GoogleCalendarRow } from "./connections_gcal";

// Where each service shows its calendar's secret link.
const PROVIDERS: ReadonlyArray<[string, string, string[]]> = [
  [
    "Google:",
    "Settings > your calendar > Integrate calendar > Secret address in iCal format",
    ["Not the public address.", "Work accounts: your admin may hide it."],
  ],
  [
    "Outlook:",
    "Settings > Calendar > Shared calendars > Publish a calendar > pick the calendar, Can view all details, Publish, copy the ICS link",
    [],
  ],
  ["iCloud:", "Calendar app > the calendar's share button > Public Calendar, then copy the link", []],
  ["Fastmail:", "Settings > Calendars > your calendar > Export or share > Get ICS link", []],
  ["Proton:", "Settings > Calendars > your calendar > Share with anyone > create a link, copy it", []],
];

const x = stylex.create({ city: { width: 220 } });

function city_of(answer: unknown): string {
  if (typeof answer === "string") return answer;
  const a = obj(answer);
  return str(a.city) || str(a.name);
}

function WeatherCity(props: { city: unknown }) {
  const saved = city_of(props.city);
  const last = useRef(saved);
  const [text, set_text] = useState(saved);
  const [result, set_result] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    last.current = saved;
    set_text(saved);
  }, [saved]);
  const send = () => {
    const city = text.trim();
    if (city === last.current) return;
    const before = last.current;
    last.current = city;
    invoke("set_weather_city", { city }).then(
      (a) => {
        const label = city_of(a);
        set_result(label ? { ok: true, text: `Found ${label}` } : null);
      },
      (e: unknown) => {
        // Not saved: the same text may be sent again.
        last.current = before;
        set_result({ ok: false, text: error_text(e) });
      },
    );
  };
  return (
    <Card>
      <Row name="Weather city" lines={["Found from your connection at first."]} />
      <div {...stylex.props(x.city)}>
        <TextField
          label="Weather city"
          hideLabel
          placeholder="City, Country"
          spellCheck={false}
          value={text}
          onChange={(v) => {
            set_text(v);
            set_result(null);
          }}
          onBlur={send}
          onKeyDown={(e) => {
            if (e.key === "Enter") send();
          }}
        />
      </div>
      {result && (result.ok ? <Note role="status">{result.text}</Note> : <ErrorLine text={result.text} />)}
    </Card>
  );
}

function CalendarLinks(props: { links: unknown; state: unknown; reread: () => Promise<void> }) {
  const links = read_links(props.links);
  const errors = Array.isArray(obj(props.state).link_errors) ? (obj(props.state).link_errors as unknown[]) : [];
  const [text, set_text] = useState("");
  const [error, set_error] = useState<string | null>(null);
  const save = async (next: string[]) => {
    set_error(null);
    try {
      await invoke("set_cal_links", { links: next });
      return true;
    } catch (e) {
      set_error(error_text(e));
      return false;
    } finally {
      await props.reread();
    }
  };
  const add = async () => {
    const next = add_link(links, text);
    if (next !== null && (await save(next))) set_text("");
  };
  return (
    <Card label="Calendar links (ICS)">
      <Row name="Calendar links (ICS)" lines={["Kept on this PC."]} />
      <Disclosure summary="Find your link">
        <ol {...stylex.props(parts.list)}>
          {PROVIDERS.map(([name, steps, notes]) => (
            <li key={name} {...stylex.props(parts.line)}>
              <b>{name}</b> {steps}
              {notes.map((n) => (
                <div key={n}>{n}</div>
              ))}
            </li>
          ))}
        </ol>
      </Disclosure>
      {links.length > 0 && (
        <ul {...stylex.props(parts.list)}>
          {links.map((l, i) => (
            <li key={`${i}-${l}`} {...stylex.props(parts.item)}>
              <div {...stylex.props(parts.texts)}>
                <span {...stylex.props(parts.mono)} title={`Calendar link ${i + 1}`}>
                  {link_label(l)}
                </span>
                {typeof errors[i] === "string" && errors[i] !== "" && (
                  <span {...stylex.props(parts.error)}>{errors[i] as string}</span>
                )}
              </div>
              <Button
                variant="subtle"
                title="Remove link"
                aria-label={`Remove calendar link ${i + 1}`}
                onClick={() => void save(remove_link(links, l))}
              >
                Remove
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div {...stylex.props(parts.form)}>
        <div {...stylex.props(parts.grow)}>
          <TextField
            label="Add a calendar link"
            hideLabel
            placeholder="https:// or webcal:// link"
            value={text}
            onChange={set_text}
            onKeyDown={(e) => {
              if (e.key === "Enter") void add();
            }}
          />
        </div>
        <Button variant="primary" onClick={() => void add()}>
          Add
        </Button>
      </div>
      <ErrorLine text={error} />
    </Card>
  );
}

export function WeatherGroup(props: {
  city: unknown;
  units: unknown;
  gcal: unknown;
  links: unknown;
  cal: unknown;
  reread_units: () => Promise<void>;
  reread_gcal: () => Promise<void>;
  reread_links: () => Promise<void>;
  fail: (text: string) => void;
}) {
  const units = typeof props.units === "string" ? props.units : str(obj(props.units).units);
  return (
    <Group title="Weather and calendar" id="weather">
      <WeatherCity city={props.city} />
      <Card>
        <Switch
          label="Imperial units"
          description="°F and mph."
          checked={units === "imperial"}
          onChange={(on) =>
            void invoke("set_weather_units", { units: on ? "imperial" : "metric" })
              .catch((e: unknown) => props.fail(error_text(e)))
              .finally(() => void props.reread_units())
          }
        />
      </Card>
      <GoogleCalendarRow state={props.gcal} reread={props.reread_gcal} />
      <CalendarLinks links={props.links} state={props.cal} reread={props.reread_links} />
    </Group>
  );
}
