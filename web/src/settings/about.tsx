// The settings page's About tab: the program's version and state (the notices that need
// attention with their fixes, updates, clashing taskbar tools, an untested Windows build), and
// the ways out (setup again, the terminal, the problem log and report, the licences, quit).
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Disclosure, Note } from "../shared/ui";
import { colours } from "../shared/ui/tokens.stylex";
import { invoke, listen } from "../shared/core";
import type { TabProps } from "./tab_api";
import { ErrorLine, Row, error_text, invoke_named, obj, parts, str, useOwnRead } from "./connections_parts";
import {
  clashes_text,
  file_size_text,
  fix_action,
  fix_label,
  read_report,
  read_status_list,
  read_update_state,
  startup_text,
  update_text,
  type ReportBuilt,
  type StatusEntry,
} from "./about_text";
import { BrandMark } from "../setup/marks";

export const LICENCES_PATH = "/third-party-notices.txt";

const s = stylex.create({
  tab: { display: "flex", flexDirection: "column", gap: 12 },
  head: { display: "flex", alignItems: "center", gap: 16 },
  product: { fontSize: 18, fontWeight: 600, color: colours.text },
  licences: {
    maxHeight: 320,
    overflow: "auto",
    margin: 0,
    padding: 12,
    borderRadius: 6,
    backgroundColor: colours.page,
    fontSize: 11.5,
    lineHeight: 1.45,
    whiteSpace: "pre-wrap",
  },
});

/** A card of the tab with its title. */
function Titled(props: { title: string; id: string; children?: ReactNode }) {
  return (
    <Card label={props.title} id={props.id}>
      <span {...stylex.props(parts.name)}>{props.title}</span>
      {props.children}
    </Card>
  );
}

/** "Checking for updates" with dots that move while the check runs. */
function Moving(props: { text: string }) {
  const [n, set_n] = useState(0);
  useEffect(() => {
    const t = setInterval(() => set_n((x) => (x + 1) % 4), 400);
    return () => clearInterval(t);
  }, []);
  return (
    <span aria-label={props.text}>
      {props.text}
      {".".repeat(n)}
    </span>
  );
}

function Licences() {
  const [state, set_state] = useState<{ text: string | null; failed: boolean; asked: boolean }>({
    text: null,
    failed: false,
    asked: false,
  });
  const open = (now: boolean) => {
    if (!now || state.asked) return;
    set_state({ text: null, failed: false, asked: true });
    fetch(LICENCES_PATH)
      .then((r) => (r.ok ? r.text() : Promise.reject(new Error(String(r.status)))))
      .then(
        (text) => set_state({ text, failed: false, asked: true }),
        () => set_state({ text: null, failed: true, asked: true }),
      );
  };
  return (
    <Card label="Licences">
      <Disclosure summary="Licences" onToggle={open}>
        {state.failed ? (
          <Note>Could not read the licence text.</Note>
        ) : state.text === null ? (
          <Note>Reading the licences</Note>
        ) : (
          <pre {...stylex.props(s.licences)}>{state.text}</pre>
        )}
      </Disclosure>
    </Card>
  );
}

export function AboutTab(props: TabProps) {
  const { reads } = props;
  const [error, set_error] = useState<string | null>(null);
  const [status, reread_status] = useOwnRead("status_list");
  const [clashes] = useOwnRead("shell_clashes");
  const [problem_log] = useOwnRead("hang_log", { open: false });
  const [update, set_update] = useState<unknown>(reads.update_state);
  const [report, set_report] = useState<ReportBuilt | null>(null);
  const [preparing, set_preparing] = useState(false);
  const report_card = useRef<HTMLDivElement>(null);
  const fail = (e: unknown) => set_error(error_text(e));

  // A newer update state from the frame: shown, and the status list read again with it.
  const first_update = useRef(true);
  useEffect(() => {
    if (reads.update_state === undefined) return;
    set_update(reads.update_state);
    if (first_update.current) first_update.current = false;
    else void reread_status();
  }, [reads.update_state, reread_status]);

  const reread_update = useCallback(async () => {
    try {
      set_update(await invoke("update_state"));
    } catch {
      // The last state stays.
    }
    await reread_status();
  }, [reread_status]);

  useEffect(() => {
    const stops = ["update-ready", "update-state"].map((name) => listen(name, () => void reread_update()));
    return () => stops.forEach((p) => void p.then((f) => f()));
  }, [reread_update]);

  const prepare = async () => {
    set_preparing(true);
    report_card.current?.scrollIntoView({ block: "nearest" });
    try {
      const built = read_report(await invoke("report_build"));
      if (built) set_report(built);
      else set_error("Could not make the report: the answer was not a report");
    } catch (e) {
      set_error(`Could not make the report: ${error_text(e)}`);
    }
    set_preparing(false);
  };

  // Switched here to report a problem (a notice's "Report" elsewhere): the report is prepared.
  const asked_report = props.section === "report";
  useEffect(() => {
    if (asked_report) void prepare();
  }, [asked_report]); // eslint-disable-line react-hooks/exhaustive-deps

  const check = () => {
    invoke("update_check")
      .catch(fail)
      .finally(() => void reread_update());
  };

  const press_fix = (entry: StatusEntry) => {
    const action = fix_action(entry);
    switch (action.kind) {
      case "tab":
        props.go_to(action.tab as Parameters<TabProps["go_to"]>[0], action.section ?? undefined);
        return;
      case "report":
        void prepare();
        return;
      case "none":
        return;
      case "command": {
        const args =
          action.cmd === "launch" ? { path: action.path } : action.cmd === "status_retry" ? { code: action.code } : {};
        invoke_named(action.cmd, args)
          .catch(fail)
          .finally(() => void reread_status());
        return;
      }
    }
  };

  const entries = read_status_list(status);
  const win = obj(reads.win_build_state);
  const u = read_update_state(update);
  const clash_line = clashes_text(clashes);
  const version = typeof reads.version === "string" ? reads.version : str(obj(reads.version).version);
  const hide_taskbar = props.config.hideTaskbar !== false;
  const busy_update = u?.status === "checking" || u?.status === "downloading";
  const reason = obj(u?.reason);
  const reason_fix = str(obj(reason.fix).kind);

  return (
    <div {...stylex.props(s.tab)} data-tab="about">
      <ErrorLine text={error} />
      <Card label="Larkspan" id="product">
        <div {...stylex.props(s.head)}>
          <BrandMark size={56} />
          <div {...stylex.props(parts.texts)}>
            <span {...stylex.props(s.product)}>Larkspan</span>
            {version !== "" && <span {...stylex.props(parts.line)}>Version {version}</span>}
          </div>
        </div>
      </Card>
      <Titled title="Status" id="status">
        <Note>{entries.length > 0 ? "These need attention." : "Nothing needs attention."}</Note>
        {entries.length > 0 && (
          <ul {...stylex.props(parts.list)}>
            {entries.map((e) => {
              const label = fix_label(e.fix);
              return (
                <li key={e.code} {...stylex.props(parts.item)} data-code={e.code}>
                  <span {...stylex.props(parts.grow, parts.line)}>{e.line}</span>
                  {label && <Button onClick={() => press_fix(e)}>{label}</Button>}
                </li>
              );
            })}
          </ul>
        )}
      </Titled>
      {win.untested === true && (
        <Titled title="Untested Windows build" id="build">
          <Row lines={[`Build ${String(win.build ?? "")}. If anything misbehaves, show the Windows taskbar.`]}>
            {hide_taskbar && (
              <Button
                onClick={async () => {
                  try {
                    await invoke("set_taskbar_hidden", { hide: false });
                    await props.save({ hideTaskbar: false });
                  } catch (e) {
                    fail(e);
                  }
                }}
              >
                Show taskbar
              </Button>
            )}
          </Row>
        </Titled>
      )}
      {clash_line && (
        <Titled title="Other taskbar tools" id="clashes">
          <Note>{clash_line}</Note>
        </Titled>
      )}
      {u?.enabled && (
        <Titled title="Updates" id="updates">
          <Row lines={[update_text(u)]}>
            {u.status === "ready" ? (
              <Button variant="primary" onClick={() => invoke("update_restart").catch(fail)}>
                Restart to update
              </Button>
            ) : (
              <Button disabled={busy_update} aria-label="Check for updates" onClick={check}>
                {u.status === "downloading" ? (
                  <Moving text="Downloading update" />
                ) : u.status === "checking" ? (
                  <Moving text="Checking for updates" />
                ) : (
                  "Check now"
                )}
              </Button>
            )}
          </Row>
          {u.status === "error" && str(reason.line) !== "" && (
            <Row lines={[str(reason.line)]}>
              {reason_fix === "report" ? (
                <Button onClick={() => void prepare()}>Report</Button>
              ) : (
                <Button onClick={check}>Try again</Button>
              )}
            </Row>
          )}
        </Titled>
      )}
      <Titled title="Start at sign-in" id="startup">
        <Note>{startup_text(reads.autostart === true)}</Note>
      </Titled>
      <Titled title="Setup" id="setup">
        <Row>
          <Button onClick={() => invoke("open_setup").catch(fail)}>Run setup again</Button>
        </Row>
      </Titled>
      <Titled title="Larkspan Terminal" id="terminal">
        <Row lines={["For AI coding, any shell."]}>
          <Button onClick={() => invoke("open_terminal", {}).catch(fail)}>Open</Button>
        </Row>
      </Titled>
      {problem_log === true && (
        <Titled title="Problem log" id="problem-log">
          <Row lines={["A freeze, by command name only. Send it with a report."]}>
            <Button onClick={() => invoke("hang_log", { open: true }).catch(fail)}>Open problem log</Button>
          </Row>
        </Titled>
      )}
      <div ref={report_card}>
        <Titled title="Report a problem" id="report">
          <Row lines={["A zip you check first. Never titles, paths, links, keys or message text."]}>
            <Button disabled={preparing} onClick={() => void prepare()}>
              {report ? "Prepare again" : "Prepare"}
            </Button>
          </Row>
          {report && (
            <>
              <Note>Nothing leaves your PC until you send it.</Note>
              <ul {...stylex.props(parts.list)}>
                {report.files.map((f) => (
                  <li key={f.name} {...stylex.props(parts.item)}>
                    <span {...stylex.props(parts.grow, parts.line)}>{f.name}</span>
                    <span {...stylex.props(parts.line, parts.mono)}>{file_size_text(f.size)}</span>
                  </li>
                ))}
              </ul>
              <div {...stylex.props(parts.controls)}>
                <Button onClick={() => invoke("report_view", { zip: report.zip }).catch(fail)}>Open zip</Button>
                <Button
                  variant="primary"
                  onClick={() => invoke("report_open", { zip: report.zip, mail: report.mail }).catch(fail)}
                >
                  {report.mail ? "Email report" : "Save report"}
                </Button>
              </div>
            </>
          )}
        </Titled>
      </div>
      <Licences />
      <Titled title="Quit Larkspan" id="quit">
        <Row lines={["The Windows taskbar comes back."]}>
          <Button onClick={() => invoke("quit").catch(fail)}>Quit Larkspan</Button>
        </Row>
      </Titled>
    </div>
  );
}
