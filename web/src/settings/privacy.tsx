// The Privacy tab: what Larkspan reads (screen time, break reminders, clipboard, the shelf, the
// browser, notifications, services, calendars) and the fixed "Safe by design" statements.
import { useCallback, useEffect, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Disclosure, Group, Note, RadioGroup, Switch } from "../shared/ui";
import { colours } from "../shared/ui/tokens.stylex";
import type { TabProps } from "./tab_api";
import { PrefSwitch, flag, is_win10, text_of } from "./parts";

const EXTENSION_PAGE = "https://chromewebstore.google.com/search/Larkspan";
const BREAK_EVERY = [
  { value: "gentle", label: "Gentle", description: "About 70 min" },
  { value: "standard", label: "Standard", description: "About 60 min" },
  { value: "often", label: "Often", description: "About 50 min" },
];

const styles = stylex.create({
  row: { display: "flex", alignItems: "center", gap: 12, flexWrap: "wrap" },
  grow: { flexGrow: 1, minWidth: 0 },
  name: { fontWeight: 600 },
  path: { color: colours.muted, fontSize: 12.5, overflowWrap: "anywhere" },
  list: { margin: 0, paddingInlineStart: 20, color: colours.muted, fontSize: 12.5, lineHeight: 1.5 },
});

interface BrowserState {
  on: boolean;
  ext: boolean;
  folder: string;
}

function read_browser(v: unknown): BrowserState | null {
  if (!v || typeof v !== "object") return null;
  const b = v as Record<string, unknown>;
  return { on: b.on === true, ext: b.ext === true, folder: typeof b.folder === "string" ? b.folder : "" };
}

function read_on(v: unknown): boolean | null {
  if (typeof v === "boolean") return v;
  if (v && typeof v === "object" && typeof (v as Record<string, unknown>).on === "boolean")
    return (v as { on: boolean }).on;
  return null;
}

interface Service {
  id: string;
  name: string;
  on: boolean;
}

function services_of(v: unknown): Service[] {
  const list = v && typeof v === "object" ? (v as Record<string, unknown>).services : null;
  if (!Array.isArray(list)) return [];
  return list
    .slice(0, 50)
    .filter(
      (s): s is Record<string, unknown> =>
        !!s && typeof s === "object" && typeof (s as Record<string, unknown>).id === "string",
    )
    .map((s) => ({
      id: s.id as string,
      name: typeof s.name === "string" ? s.name : (s.id as string),
      on: s.on === true,
    }));
}

function link_count(v: unknown): number {
  if (Array.isArray(v)) return v.length;
  if (v && typeof v === "object" && Array.isArray((v as Record<string, unknown>).links))
    return (v as { links: unknown[] }).links.length;
  return 0;
}

function signed_in(v: unknown): boolean {
  if (!v || typeof v !== "object") return false;
  const g = v as Record<string, unknown>;
  return typeof g.email === "string";
}

export function PrivacyTab(props: TabProps) {
  const { config, reads } = props;
  const [rclick, setRclick] = useState<boolean | null>(null);
  const [browser, setBrowser] = useState<BrowserState | null>(null);
  const win10 = is_win10(reads);
  const screen_time = flag(config, "screenTime", false);
  const breaks = screen_time && flag(config, "breakRem", false);
  const access = reads.notif_access;
  const allowed = access === "allowed";

  const read_states = useCallback(() => {
    props.call("rclick_state").then(
      (v) => setRclick(read_on(v)),
      () => setRclick(null),
    );
    props.call("browser_state").then(
      (v) => setBrowser(read_browser(v)),
      () => setBrowser(null),
    );
  }, [props.call]);
  useEffect(read_states, [read_states]);
  const was_focused = useRef(props.focused);
  useEffect(() => {
    // Gaining focus while the tab is shown.
    if (props.focused && !was_focused.current) read_states();
    was_focused.current = props.focused;
  }, [props.focused, read_states]);

  const after_change = () => {
    read_states();
    props.call("signal_state").then(
      (v) => props.set_read("signal_state", v),
      () => null,
    );
  };

  const services = services_of(reads.connect_list);
  const links = link_count(reads.cal_links);
  const open = (url: string) => void props.call("open_url", { url }).catch(() => null);

  return (
    <>
      <Group title="What Larkspan reads">
        <PrefSwitch tab={props} name="screenTime" label="Screen time log" />
        <Card>
          <Switch
            id="pref-breakRem"
            label="Break reminders"
            checked={breaks}
            description={screen_time ? undefined : "Turn on the Screen time log first."}
            onChange={(next) => void props.save({ breakRem: next && screen_time })}
          />
          {breaks ? (
            <>
              <PrefSwitch tab={props} name="breakMove" label="Stand up and move" fallback card={false} />
              <PrefSwitch tab={props} name="breakEyes" label="Rest your eyes" fallback card={false} />
              <RadioGroup
                label="How often"
                options={BREAK_EVERY}
                value={
                  BREAK_EVERY.some((o) => o.value === config.breakEvery) ? (config.breakEvery as string) : "standard"
                }
                onChange={(v) => void props.save({ breakEvery: v })}
              />
              <Note>Not medical advice. At most five a day. Pause them from the vask's right-click menu.</Note>
              <Disclosure summary="Sources">
                <ul {...stylex.props(styles.list)}>
                  <li>Occupational health guidance on sitting less and moving every hour.</li>
                  <li>Eye-care guidance on looking into the distance during screen work.</li>
                </ul>
              </Disclosure>
            </>
          ) : null}
        </Card>
        <PrefSwitch
          tab={props}
          name="clipHistory"
          label="Clipboard history"
          description="Encrypted on this PC, never sent. Off deletes the history."
          tooltip="The newest 100 copies or 20 MB. Skips password managers."
        />
        <PrefSwitch
          tab={props}
          name="shotShelf"
          label="Screenshots on the shelf"
          description="Copies new files from your Screenshots folder. Larkspan never captures the screen."
        />
        <PrefSwitch tab={props} name="copyShelf" label="Copied pictures" />
        <Card>
          <Switch
            id="rclick"
            label="Right-click: Save to vask"
            checked={rclick === true}
            disabled={rclick === null}
            onChange={(on) => void props.change("rclick_set", { on }).then(after_change)}
          />
        </Card>
        <Card>
          <Switch
            id="browser"
            label="Browser pictures"
            checked={browser?.on === true}
            disabled={browser === null}
            onChange={(on) => void props.change("browser_set", { on }).then(after_change)}
          />
          <div {...stylex.props(styles.row)}>
            <span {...stylex.props(styles.grow)}>Extension: {browser?.ext ? "Installed" : "Not installed"}</span>
            <Button label="Get extension" onClick={() => open(EXTENSION_PAGE)} />
          </div>
          <div {...stylex.props(styles.row)}>
            <span {...stylex.props(styles.grow, styles.path)}>
              {browser?.folder || text_of(config, "browserFolder", "") || "The default folder"}
            </span>
            <Button
              label="Choose folder"
              onClick={() =>
                void props.call("browser_pick_folder").then(
                  (v) => {
                    const folder = typeof v === "string" ? v : (v as { folder?: unknown } | null)?.folder;
                    if (typeof folder === "string" && folder !== "")
                      void props.save({ browserFolder: folder }).then(after_change);
                  },
                  () => null,
                )
              }
            />
            <Button
              variant="subtle"
              label="Use the default"
              onClick={() => void props.save({ browserFolder: "" }).then(after_change)}
            />
            <Button
              variant="subtle"
              label="Open"
              onClick={() => void props.call("browser_open_folder").catch(() => null)}
            />
          </div>
        </Card>
        <Card label="Windows notifications">
          <div {...stylex.props(styles.row)}>
            <div {...stylex.props(styles.grow)}>
              <div {...stylex.props(styles.name)}>Windows notifications</div>
              <Note>
                {allowed
                  ? "On. Counts and shows them. Their words are never saved."
                  : "Off. Unread counts and app messages need access."}
              </Note>
            </div>
            {allowed ? (
              <Button label="Change" onClick={() => open("ms-settings:privacy-notifications")} />
            ) : (
              <Button
                variant="primary"
                label="Allow"
                onClick={() => void props.call("notif_request").then(props.reread, () => null)}
              />
            )}
          </div>
          {win10 ? <Note>Dock badges need Windows 11. Notification counts still show.</Note> : null}
        </Card>
        {services.map((s) => (
          <Card key={s.id} label={s.name}>
            <div {...stylex.props(styles.row)}>
              <div {...stylex.props(styles.grow)}>
                <div {...stylex.props(styles.name)}>{s.name}</div>
                <Note>{s.on ? "On" : "Off"}</Note>
              </div>
              <Button label="Change" onClick={() => props.go_to("connections")} />
            </div>
          </Card>
        ))}
        <Card label="Calendar links">
          <div {...stylex.props(styles.row)}>
            <div {...stylex.props(styles.grow)}>
              <div {...stylex.props(styles.name)}>Calendar links</div>
              <Note>
                {links === 0 ? "None." : `${links} ${links === 1 ? "link" : "links"}.`}{" "}
                {signed_in(reads.gcal_state) ? "Google Calendar is signed in." : "Google Calendar is not signed in."}
              </Note>
            </div>
            <Button label="Change" onClick={() => props.go_to("connections")} />
          </div>
        </Card>
      </Group>
      <Group title="Safe by design">
        <Card>
          <Note>If Larkspan stops, its guard gives the Windows taskbar back.</Note>
        </Card>
        <Card>
          <Note>
            No account and no telemetry. Larkspan only reaches the services you turn on: weather, your calendars, AI
            usage, the portfolio and update checks.
          </Note>
        </Card>
        <Card>
          <Note>The agents' sign-in files are never read. Disconnecting removes exactly what Larkspan added.</Note>
        </Card>
        <Card>
          <Note>Keys you paste are protected with the Windows data-protection interface and never logged.</Note>
        </Card>
      </Group>
    </>
  );
}
