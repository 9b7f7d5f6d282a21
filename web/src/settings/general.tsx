// The General tab: start-up, shortcuts, quiet and chimes, messages, automations, behaviour and the
// extra quick-settings tiles.
import { useEffect, useMemo, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { emit_to } from "../shared/core";
import { KINDS } from "../shared/models/messages";
import { Button, Card, Disclosure, Group, Note, Select, Switch, TextField } from "../shared/ui";
import { colours, sizes } from "../shared/ui/tokens.stylex";
import { focus } from "../shared/ui/focus";
import type { TabProps } from "./tab_api";
import { PrefSwitch, flag, is_win10 } from "./parts";
import {
  hotkeys_with,
  read_hotkey_rows,
  read_key_press,
  refusal,
  type HotkeyAction,
  type HotkeyRow,
} from "./hotkey_recorder";
import {
  CATEGORIES,
  app_on,
  category_on,
  kind_is_on,
  kinds_on,
  master_on,
  read_switches,
  set_app,
  set_category,
  set_kind,
  set_master,
  type MessageSwitches,
} from "./message_switches";
import {
  MODES,
  add_rule,
  mode_label,
  read_rules,
  remove_rule,
  rule_candidates,
  rule_in_force,
  set_rule_mode,
  MAX_RULES,
  type Mode,
  type ModeRule,
} from "./mode_rules";
import { read_notice, type Notice } from "./page_store";
import { QUICK_TILES, quick_with } from "./quick_extra";

const styles = stylex.create({
  row: { display: "flex", alignItems: "center", gap: 12, flexWrap: "wrap", minHeight: 36 },
  grow: { flexGrow: 1, minWidth: 0 },
  name: { fontSize: sizes.font },
  muted: { color: colours.muted, fontSize: sizes.font_small },
  error: { color: colours.danger, fontSize: sizes.font_small },
  caps: { display: "inline-flex", gap: 4 },
  cap: {
    minWidth: 22,
    height: 24,
    paddingInline: 6,
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    borderRadius: 4,
    borderWidth: 1,
    borderBottomWidth: 2,
    borderStyle: "solid",
    borderColor: colours.line,
    backgroundColor: colours.page,
    fontSize: sizes.font_small,
    fontWeight: 600,
  },
  key_button: {
    minWidth: 120,
    height: 34,
    paddingInline: 8,
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    borderRadius: sizes.radius_small,
    borderWidth: 1,
    borderStyle: "dashed",
    borderColor: colours.line,
    backgroundColor: "transparent",
    color: colours.text,
    fontFamily: "inherit",
    fontSize: sizes.font_small,
    cursor: "pointer",
  },
  recording: { borderStyle: "solid", borderColor: colours.accent, backgroundColor: colours.accent_soft },
  times: { display: "flex", gap: 16, flexWrap: "wrap" },
  kinds: { display: "flex", flexDirection: "column", gap: 0, paddingInlineStart: 16 },
  notice: {
    paddingBlock: 8,
    paddingInline: 12,
    borderRadius: sizes.radius_small,
    backgroundColor: colours.warn_soft,
    fontSize: sizes.font_small,
  },
});

// ---- Startup ---------------------------------------------------------------------------

function Startup(props: TabProps) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const on = props.reads.autostart === true;
  const flip = (next: boolean) => {
    setBusy(true);
    setFailed(false);
    props
      .call("set_autostart", { on: next })
      .then(
        (v) => props.set_read("autostart", v === true),
        () => {
          setFailed(true);
          return props.call("autostart").then(
            (v) => props.set_read("autostart", v === true),
            () => null,
          );
        },
      )
      .finally(() => setBusy(false));
  };
  return (
    <Group title="Startup">
      <Card>
        <Switch
          id="autostart"
          label="Start at sign-in"
          checked={on}
          disabled={busy || !("autostart" in props.reads)}
          onChange={flip}
        />
        {failed ? (
          <span role="alert" {...stylex.props(styles.error)}>
            Could not change start at sign-in.
          </span>
        ) : null}
      </Card>
    </Group>
  );
}

// ---- Shortcuts -------------------------------------------------------------------------

const SHORTCUT_ROWS: readonly { action: HotkeyAction; label: string }[] = [
  { action: "bar", label: "Open the dock" },
  { action: "top", label: "Open the vask" },
  { action: "search", label: "Search" },
];

function KeyCaps(props: { text: string }) {
  return (
    <span {...stylex.props(styles.caps)}>
      {props.text.split("+").map((part, i) => (
        <kbd key={i} {...stylex.props(styles.cap)}>
          {part}
        </kbd>
      ))}
    </span>
  );
}

function Shortcuts(props: TabProps) {
  const read = useMemo(() => read_hotkey_rows(props.reads.hotkey_state), [props.reads.hotkey_state]);
  const [rows, setRows] = useState<HotkeyRow[] | null>(read);
  const [recording, setRecording] = useState<HotkeyAction | null>(null);
  const [error, setError] = useState("");
  const [slow, setSlow] = useState<Notice | null>(null);
  useEffect(() => setRows(read), [read]);

  const send = (action: HotkeyAction, text: string) => {
    setError("");
    props.call("set_hotkeys", { hotkeys: hotkeys_with(rows ?? [], action, text) }).then(
      (answer) => {
        const next = read_hotkey_rows(answer);
        if (next) {
          setRows(next);
          props.set_read("hotkey_state", answer);
        }
        setSlow(null);
        void props.call("status_clear", { code: "hotkeys_slow" }).catch(() => null);
      },
      (e) => {
        const text = String(e);
        if (text.includes("did not answer")) {
          props.call("status_flag", { code: "hotkeys_slow", detail: "" }).then(
            (n) => setSlow(read_notice(n)),
            () => null,
          );
        } else setError(text);
      },
    );
  };

  const on_key = (action: HotkeyAction, e: React.KeyboardEvent) => {
    if (recording !== action) return;
    const r = read_key_press(e);
    if (r.kind === "ignore") {
      e.preventDefault();
      return;
    }
    if (r.kind === "end") {
      setRecording(null);
      return;
    }
    e.preventDefault();
    setRecording(null);
    if (r.kind === "cancel") return;
    const refused = refusal(r.text);
    if (refused) setError(refused);
    else send(action, r.text);
  };

  return (
    <Group title="Shortcuts" id="shortcuts">
      <Note>If a key is taken, Larkspan uses the next free one.</Note>
      <Card>
        {SHORTCUT_ROWS.map((r) => {
          const row = rows?.find((x) => x.action === r.action);
          const on = recording === r.action;
          return (
            <div key={r.action} data-shortcut={r.action} {...stylex.props(styles.row)}>
              <div {...stylex.props(styles.grow)}>
                <div {...stylex.props(styles.name)}>{r.label}</div>
                {row?.note ? <div {...stylex.props(styles.muted)}>{row.note}</div> : null}
              </div>
              <button
                type="button"
                aria-label={`${r.label}: ${on ? "press the new keys" : (row?.got ?? "off")}`}
                aria-pressed={on}
                onClick={() => {
                  setError("");
                  setRecording(on ? null : r.action);
                }}
                onBlur={() => on && setRecording(null)}
                onKeyDown={(e) => on_key(r.action, e)}
                {...stylex.props(styles.key_button, on && styles.recording, focus.ring)}
              >
                {on ? "Press keys" : row?.got ? <KeyCaps text={row.got} /> : "Off"}
              </button>
              <Button
                variant="subtle"
                label="Turn off"
                disabled={!row?.got && !row?.wanted}
                onClick={() => send(r.action, "")}
              />
            </div>
          );
        })}
        {error ? (
          <span role="alert" data-shortcut-error="" {...stylex.props(styles.error)}>
            {error}
          </span>
        ) : null}
        {slow ? (
          <div role="alert" {...stylex.props(styles.notice)}>
            {slow.line}
          </div>
        ) : null}
      </Card>
    </Group>
  );
}

// ---- Quiet and chimes ------------------------------------------------------------------

function time_of(v: unknown): string {
  return typeof v === "string" && /^\d{2}:\d{2}$/.test(v) ? v : "";
}

function Quiet(props: TabProps) {
  const from = time_of(props.config.quietFrom);
  const to = time_of(props.config.quietTo);
  const win10 = is_win10(props.reads);
  const set_time = (key: "quietFrom" | "quietTo", value: string) =>
    void props.save({ [key]: value === "" ? null : value });
  return (
    <Group title="Quiet and chimes">
      <Card label="Quiet hours">
        <div {...stylex.props(styles.row)}>
          <span {...stylex.props(styles.grow, styles.name)}>Quiet hours</span>
          <span {...stylex.props(styles.muted)}>{from && to ? "On" : "Off"}</span>
        </div>
        <div {...stylex.props(styles.times)}>
          <TextField label="Quiet from" type="time" value={from} onChange={(v) => set_time("quietFrom", v)} />
          <TextField label="Quiet until" type="time" value={to} onChange={(v) => set_time("quietTo", v)} />
        </div>
      </Card>
      <PrefSwitch tab={props} name="focus" label="Quiet" />
      {win10 ? (
        <Card>
          <div {...stylex.props(styles.row)}>
            <div {...stylex.props(styles.grow)}>
              <div {...stylex.props(styles.name)}>Windows 10</div>
              <div {...stylex.props(styles.muted)}>Set Focus assist in Windows Settings.</div>
            </div>
            <Button
              label="Open"
              onClick={() => void props.call("open_url", { url: "ms-settings:quiethours" }).catch(() => null)}
            />
          </div>
        </Card>
      ) : (
        <PrefSwitch
          tab={props}
          name="dndAlso"
          label="Do Not Disturb"
          tooltip="It uses an undocumented Windows mechanism."
        />
      )}
      <PrefSwitch tab={props} name="chimeAi" label="AI chime" fallback />
    </Group>
  );
}

// ---- Messages --------------------------------------------------------------------------

function toast_apps(v: unknown): { id: string; name: string }[] {
  if (!Array.isArray(v)) return [];
  return v
    .slice(0, 200)
    .filter((x): x is [string, unknown] => Array.isArray(x) && typeof x[0] === "string")
    .map(([id, name]) => ({ id, name: typeof name === "string" && name !== "" ? name : id }));
}

function Messages(props: TabProps) {
  const s = read_switches(props.config);
  const [open, setOpen] = useState<Record<string, boolean>>({});
  const put = (next: MessageSwitches) =>
    void props.save({ closedMsgs: next.closedMsgs, closedMsgsWas: next.closedMsgsWas });
  const allowed = props.reads.notif_access === "allowed";
  const apps = toast_apps(props.reads.toast_apps);
  return (
    <Group title="Messages" id="messages">
      <Card>
        <Switch id="msgs-all" label="Show messages" checked={master_on(s)} onChange={(on) => put(set_master(s, on))} />
      </Card>
      {CATEGORIES.map((c) => {
        const count = kinds_on(s, c.id);
        const several = c.kinds.length > 1;
        const partly = count > 0 && count < c.kinds.length;
        return (
          <Card key={c.id} label={c.label}>
            <Switch
              id={`msgs-${c.id}`}
              label={c.label}
              description={several && partly && !open[c.id] ? `${count} of ${c.kinds.length}` : undefined}
              checked={category_on(s, c.id)}
              onChange={(on) => put(set_category(s, c.id, on))}
            />
            {several ? (
              <Disclosure
                summary="Kinds"
                label={`${c.label} kinds`}
                open={open[c.id] === true}
                onToggle={(o) => setOpen({ ...open, [c.id]: o })}
              >
                <div {...stylex.props(styles.kinds)}>
                  {c.kinds.map((k) => (
                    <Switch
                      key={k}
                      id={`msg-${k}`}
                      label={KINDS[k]?.text ?? k}
                      checked={kind_is_on(s, k)}
                      onChange={(on) => put(set_kind(s, k, on))}
                    />
                  ))}
                </div>
              </Disclosure>
            ) : null}
            {c.id === "hello" ? (
              <>
                <PrefSwitch tab={props} name="helloName" label="Use my name" fallback card={false} />
                <div>
                  <Button
                    label="Show greeting"
                    onClick={() => void emit_to("top", "hello-preview").catch(() => null)}
                  />
                </div>
              </>
            ) : null}
            {c.id === "apps" ? (
              !allowed ? (
                <div>
                  <Button
                    variant="primary"
                    label="Allow access"
                    onClick={() =>
                      void props.call("notif_request").then(
                        (v) => props.set_read("notif_access", v),
                        () => null,
                      )
                    }
                  />
                </div>
              ) : apps.length === 0 ? (
                <Note>Apps show here after they notify.</Note>
              ) : (
                <div {...stylex.props(styles.kinds)}>
                  {apps.map((a) => (
                    <Switch
                      key={a.id}
                      label={a.name}
                      checked={app_on(s, a.id)}
                      onChange={(on) => put(set_app(s, a.id, on))}
                    />
                  ))}
                </div>
              )
            ) : null}
          </Card>
        );
      })}
    </Group>
  );
}

// ---- Behaviour -------------------------------------------------------------------------

function ModeRules(props: TabProps) {
  const rules = read_rules(props.config.modeRules);
  const [windows, setWindows] = useState<unknown>(null);
  const [pick, setPick] = useState("");
  useEffect(() => {
    props.call("windows_list").then(setWindows, () => setWindows(null));
  }, [props.call, props.focused]);
  const candidates = rule_candidates(props.config, windows, rules);
  const save = (next: ModeRule[]) => void props.save({ modeRules: next });
  const front = typeof props.reads.fg_app === "string" ? props.reads.fg_app : null;
  const now = rule_in_force(rules, front);
  const chosen = candidates.find((c) => c.exe === pick) ?? candidates[0];
  return (
    <>
      {rules.map((r) => (
        <div key={r.exe} data-rule={r.exe} {...stylex.props(styles.row)}>
          <span {...stylex.props(styles.grow, styles.name)}>{r.name}</span>
          <Select
            label={`Mode for ${r.name}`}
            value={r.mode}
            options={MODES}
            onChange={(m) => save(set_rule_mode(rules, r.exe, m as Mode))}
          />
          <Button variant="subtle" label="Remove" onClick={() => save(remove_rule(rules, r.exe))} />
        </div>
      ))}
      {rules.length < MAX_RULES ? (
        <div {...stylex.props(styles.row)}>
          {candidates.length === 0 ? (
            <span {...stylex.props(styles.muted)}>Open an app to add it</span>
          ) : (
            <>
              <Select
                label="App"
                value={chosen?.exe ?? ""}
                options={candidates.map((c) => ({ value: c.exe, label: c.name }))}
                onChange={setPick}
              />
              <Button label="Add rule" onClick={() => chosen && save(add_rule(rules, chosen))} />
            </>
          )}
        </div>
      ) : null}
      <span role="status" {...stylex.props(styles.muted)}>
        {now
          ? `Now: ${now.name} uses ${mode_label(now.mode)}.`
          : "No rule is in force. The first rule that matches wins."}
      </span>
    </>
  );
}

function dock_key(reads: Readonly<Record<string, unknown>>): string | null {
  const rows = read_hotkey_rows(reads.hotkey_state);
  return rows?.find((r) => r.action === "bar")?.got ?? null;
}

function Behaviour(props: TabProps) {
  const { config, reads } = props;
  const win10 = is_win10(reads);
  const touch_found = typeof reads.touch_count === "number" && reads.touch_count > 0 && !flag(config, "touch", false);
  const key = dock_key(reads);
  const hide_taskbar = flag(config, "hideTaskbar", true);
  return (
    <Group title="Behaviour">
      <PrefSwitch tab={props} name="modes" label="Modes" />
      <Card>
        <PrefSwitch tab={props} name="modeRulesOn" label="Mode by app" card={false} />
        {flag(config, "modeRulesOn", false) ? <ModeRules {...props} /> : null}
      </Card>
      {touch_found ? (
        <Card>
          <Switch
            id="touch-found"
            label="Touch screen found"
            description="Every dock button at least 44 px."
            checked={false}
            onChange={(on) => on && void props.save({ touch: true, touchAsked: true })}
          />
        </Card>
      ) : null}
      <PrefSwitch
        tab={props}
        name="autoHide"
        label="Auto-hide the dock"
        description={
          key
            ? `It comes back with the pointer at the edge, or with ${key}.`
            : "It comes back with the pointer at the edge."
        }
      />
      <Card>
        <Switch
          id="pref-hideTaskbar"
          label="Hide Windows taskbar"
          checked={hide_taskbar}
          onChange={(hide) =>
            void props.change("set_taskbar_hidden", { hide }).then((r) => {
              if (r.ok) void props.save({ hideTaskbar: hide });
            })
          }
        />
      </Card>
      <PrefSwitch tab={props} name="neverCombine" label="Button per window" />
      {win10 ? (
        <Card>
          <div {...stylex.props(styles.row)}>
            <span {...stylex.props(styles.grow, styles.name)}>Vask volume pop-up</span>
            <span {...stylex.props(styles.muted)}>Needs Windows 11.</span>
          </div>
        </Card>
      ) : (
        <PrefSwitch tab={props} name="volumeOsd" label="Vask volume pop-up" />
      )}
      {win10 ? null : <PrefSwitch tab={props} name="brightOsd" label="Brightness pop-up" fallback />}
      <PrefSwitch tab={props} name="langOsd" label="Language pop-up" fallback />
      <PrefSwitch tab={props} name="npVis" label="Visualiser" />
      <Card label="Full-screen apps">
        <div {...stylex.props(styles.name)}>Full-screen apps</div>
        <Note>The dock and the vask step aside while a game or video fills the screen.</Note>
      </Card>
      <Card label="App folders">
        <div {...stylex.props(styles.name)}>App folders</div>
        <Note>Drop one dock app on another to make a folder.</Note>
      </Card>
      {touch_found ? null : (
        <PrefSwitch tab={props} name="touch" label="Touch" description="Every dock button at least 44 px." />
      )}
    </Group>
  );
}

// ---- Quick settings --------------------------------------------------------------------

function QuickSettings(props: TabProps) {
  const extra = props.config.quickExtra;
  const list = Array.isArray(extra) ? extra : [];
  return (
    <Group title="Quick settings">
      <Card>
        {QUICK_TILES.map((q) => (
          <Switch
            key={q.id}
            id={`quick-${q.id}`}
            label={q.label}
            checked={list.includes(q.id)}
            onChange={(on) => void props.save({ quickExtra: quick_with(extra, q.id, on) })}
          />
        ))}
      </Card>
    </Group>
  );
}

export function GeneralTab(props: TabProps) {
  return (
    <>
      <Startup {...props} />
      <Shortcuts {...props} />
      <Quiet {...props} />
      <Messages {...props} />
      <Group title="Automations">
        <PrefSwitch tab={props} name="autoMeet" label="Pause for meetings" />
        <PrefSwitch tab={props} name="autoLimit" label="AI limit warning" />
        <PrefSwitch tab={props} name="autoDone" label="Needs-you note" />
      </Group>
      <Behaviour {...props} />
      <QuickSettings {...props} />
    </>
  );
}
