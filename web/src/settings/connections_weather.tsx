// Connections tab, "Weather and calendar": the weather city and units, Google Calendar's
// sign-in (connections_gcal.tsx), and the calendar links (shown only by host and fingerprint: a link is a secret).
import { useEffect, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Disclosure, Group, Note, Switch, TextField } from "../shared/ui";
import { invoke } from "../shared/core";
import { ErrorLine, Masked, Row, error_text, obj, parts, str } from "./connections_parts";
import { add_link, link_label, read_links } from "./connections_links";
import { GoogleCalendarRow } from "./connections_gcal";

const PROVIDERS: ReadonlyArray<[string, string]> = [
  ["Google Calendar", "Settings, pick the calendar, Integrate calendar, then copy Secret address in iCal format."],
  ["Outlook.com", "Settings, Calendar, Shared calendars, Publish a calendar, then copy the ICS link."],
  ["iCloud", "In Calendar, share the calendar as Public Calendar, then copy the link."],
  ["Proton Calendar", "Settings, Calendars, Share with anyone, then copy the link."],
  ["Fastmail", "Settings, Calendars, Sharing, Share with anyone, then copy the iCalendar link."],
];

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
    last.current = city;
    invoke("set_weather_city", { city }).then(
      (a) => set_result({ ok: true, text: `Found ${city_of(a) || city}` }),
      (e: unknown) => set_result({ ok: false, text: error_text(e) }),
    );
  };
  return (
    <Card>
      <TextField
        label="Weather city"
        placeholder="City, Country"
        value={text}
        onChange={set_text}
        onBlur={send}
        onKeyDown={(e) => {
          if (e.key === "Enter") send();
        }}
      />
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
    if (next === null) {
      set_text("");
      return;
    }
    if (await save(next)) set_text("");
  };
  return (
    <Card label="Calendar links (ICS)">
      <Row name="Calendar links (ICS)" lines={["Kept on this PC."]} />
      <Disclosure summary="Find your link">
        <ol {...stylex.props(parts.list)}>
          {PROVIDERS.map(([name, steps]) => (
            <li key={name} {...stylex.props(parts.line)}>
              <b>{name}</b>: {steps}
            </li>
          ))}
        </ol>
      </Disclosure>
      {links.length > 0 && (
        <ul {...stylex.props(parts.list)}>
          {links.map((l, i) => (
            <li key={`${i}-${l}`} {...stylex.props(parts.item)}>
              <div {...stylex.props(parts.texts)}>
                <span {...stylex.props(parts.mono)}>{link_label(l)}</span>
                {typeof errors[i] === "string" && errors[i] !== "" && (
                  <span {...stylex.props(parts.error)}>{errors[i] as string}</span>
                )}
              </div>
              <Button variant="subtle" onClick={() => void save(links.filter((_, j) => j !== i))}>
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
        <Button onClick={() => void add()}>Add</Button>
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
