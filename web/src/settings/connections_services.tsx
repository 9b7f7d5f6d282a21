// Connections tab, "AI and services": one card per connected service with its state, what it
// reads and found, its switch, its key form, and for the spend services the monthly budget.
import { useEffect, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Group, Note, TextField } from "../shared/ui";
import { invoke, listen } from "../shared/core";
import { ErrorLine, Masked, Row, error_text, obj, parts, str } from "./connections_parts";
import { split_trading_paste, trading_key_to_send, trading_saved } from "./connections_text";
import { BusyMark, SPEND, SpendControls, useSpendReading, wants_key } from "./connections_spend";
import { PortfolioLine } from "./connections_portfolio";

export interface Service {
  id: string;
  name: string;
  reads: string;
  found: string;
  kind: string;
  key: string;
  key_url: string;
  on: boolean;
  state: string;
  text: string;
  budget: number | null;
}

/** The services of a `connect_list` answer, read with a type check. */
export function read_services(answer: unknown): { services: Service[]; keys_unreadable: boolean } {
  const a = obj(answer);
  const list = Array.isArray(a.services) ? a.services : [];
  const services: Service[] = [];
  for (const v of list) {
    const r = obj(v);
    if (typeof r.id !== "string") continue;
    const status = obj(r.status);
    services.push({
      id: r.id,
      name: str(r.name) || r.id,
      reads: str(r.reads),
      found: str(r.found),
      kind: str(r.kind),
      key: str(r.key),
      key_url: str(r.key_url),
      on: r.on === true,
      state: str(status.state),
      text: str(status.text),
      budget: typeof r.budget === "number" ? r.budget : null,
    });
  }
  return { services, keys_unreadable: a.keys_unreadable === true };
}

const TRADING = "trading212";

function state_word(s: Service): string {
  if (s.state === "error" || s.state === "pending") return s.text;
  return s.state === "connected" || (s.on && s.state === "") ? "Connected" : "Not connected";
}

interface CardProps {
  service: Service;
  trading: unknown;
  trading_loading: boolean;
  reread_list: () => Promise<void>;
  reread_trading: () => Promise<void>;
  load: () => void;
  fail: (text: string) => void;
}

function KeyForm(props: CardProps) {
  const s = props.service;
  const trading = s.id === TRADING;
  const [key, set_key] = useState("");
  const [secret, set_secret] = useState("");
  const [note, set_note] = useState<string | null>(null);
  const [busy, set_busy] = useState(false);
  const saved = s.key !== "";
  // A saved Trading 212 key without its secret still asks for both.
  const replace = saved && obj(props.trading).status !== "nosecret";

  const paste_key = (text: string) => {
    const split = trading ? split_trading_paste(text) : null;
    if (split) {
      set_key(split.key);
      set_secret(split.secret);
    } else set_key(text);
  };

  const save = async () => {
    let sent: string;
    if (trading) {
      const made = trading_key_to_send(key, secret, saved);
      if (!made.ok) {
        set_note(made.error);
        return;
      }
      sent = made.key;
    } else {
      if (key.trim() === "") {
        set_note("Paste the API key.");
        return;
      }
      sent = key.trim();
    }
    set_note(null);
    set_busy(true);
    try {
      await invoke("connect_key", { id: s.id, key: sent });
      if (trading) {
        let status: unknown = null;
        try {
          status = obj(await invoke("trading_state")).status;
        } catch {
          status = null;
        }
        if (trading_saved(status)) {
          set_key("");
          set_secret("");
        }
        await props.reread_trading();
      } else {
        set_key("");
      }
    } catch (e) {
      props.fail(error_text(e));
    } finally {
      set_busy(false);
      await props.reread_list();
    }
  };

  return (
    <div {...stylex.props(parts.form)}>
      <div {...stylex.props(parts.grow)}>
        <TextField
          label={trading ? "API key" : "Key"}
          hideLabel={!trading}
          password
          placeholder={!trading ? "Paste your key" : replace ? "Saved. Paste to replace" : "Paste your API key"}
          value={key}
          onChange={paste_key}
          onKeyDown={(e) => {
            if (e.key === "Enter") void save();
          }}
        />
      </div>
      {trading && (
        <div {...stylex.props(parts.grow)}>
          <TextField
            label="API secret"
            password
            placeholder={replace ? "Saved. Paste to replace" : "Paste your API secret"}
            value={secret}
            onChange={set_secret}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
            }}
          />
        </div>
      )}
      {s.key_url !== "" && (
        <Button
          onClick={() => invoke("connect_key_page", { id: s.id }).catch((e: unknown) => props.fail(error_text(e)))}
        >
          Get a key
        </Button>
      )}
      <Button variant="primary" disabled={busy} onClick={() => void save()}>
        {s.on ? "Save" : "Connect"}
      </Button>
      {note && <ErrorLine text={note} />}
    </div>
  );
}

function ServiceCard(props: CardProps) {
  const s = props.service;
  const [checking, set_checking] = useState(false);
  const [reading, retry] = useSpendReading(s.id);
  const toggle = async () => {
    set_checking(true);
    try {
      await invoke("connect_set", { id: s.id, on: !s.on });
    } catch (e) {
      props.fail(error_text(e));
    }
    await props.reread_list();
    set_checking(false);
  };
  const found =
    s.kind === "local-signin" && s.found === "" ? "Not found on this PC" : s.found ? `On this PC: ${s.found}` : "";
  const key_form = s.kind === "api-key" && (!s.on || wants_key(s) || s.id === TRADING);
  return (
    <Card label={s.name}>
      <Row
        name={s.name}
        lines={[
          checking || reading ? (
            <BusyMark key="state" label={`Checking ${s.name}`} />
          ) : (
            <span key="state" {...stylex.props(s.state === "error" ? parts.error : undefined)}>
              <Masked text={state_word(s)} />
            </span>
          ),
          s.reads,
          found && <Masked key="found" text={found} />,
          s.key && <Masked key="key" text={` Key ${s.key}`} />,
        ]}
      >
        {(s.on || s.kind !== "api-key") && (
          <Button disabled={checking} onClick={() => void toggle()}>
            {s.on ? "Disconnect" : "Connect"}
          </Button>
        )}
      </Row>
      {s.id === TRADING && s.on && (
        <PortfolioLine trading={props.trading} loading={props.trading_loading} check_again={props.load} />
      )}
      {SPEND.has(s.id) && s.on && (
        <SpendControls service={s} reading={reading} retry={retry} reread_list={props.reread_list} />
      )}
      {key_form && <KeyForm {...props} />}
    </Card>
  );
}

export function ServicesGroup(props: {
  list: unknown;
  list_failed: boolean;
  trading: unknown;
  trading_loading: boolean;
  reread_list: () => Promise<void>;
  reread_trading: () => Promise<void>;
  load: () => void;
  fail: (text: string) => void;
}) {
  const { reread_list } = props;
  // A spend service's key changed elsewhere: its card reads the list again.
  useEffect(() => {
    const stop = listen<unknown>("connections", (e) => {
      if (typeof e.payload === "string" && SPEND.has(e.payload)) void reread_list();
    });
    return () => void stop.then((f) => f());
  }, [reread_list]);

  const read = props.list === undefined ? null : read_services(props.list);
  return (
    <Group title="AI and services" id="services">
      {read === null && !props.list_failed && <Note>Checking connections</Note>}
      {read === null && props.list_failed && (
        <Card>
          <Row lines={["Could not load connections."]}>
            <Button onClick={props.load}>Try again</Button>
          </Row>
        </Card>
      )}
      {read?.keys_unreadable && (
        <Card>
          <Row lines={["Saved keys can't be read on this PC"]}>
            <Button
              onClick={() =>
                invoke("connect_reset_keys")
                  .catch((e: unknown) => props.fail(error_text(e)))
                  .then(reread_list)
              }
            >
              Remove saved keys
            </Button>
          </Row>
        </Card>
      )}
      {read?.services.map((s) => (
        <ServiceCard
          key={s.id}
          service={s}
          trading={props.trading}
          trading_loading={props.trading_loading}
          reread_list={reread_list}
          reread_trading={props.reread_trading}
          load={props.load}
          fail={props.fail}
        />
      ))}
    </Group>
  );
}
