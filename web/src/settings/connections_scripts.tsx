// Connections tab, "Scripts and approvals": the script channel's switch, the coding agents'
// approval hooks (shown only where the agent's folder exists) and the Always rules. After every
// command of the section, whether it went through or not, `signal_state` is read again.
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Group, Note, Switch } from "../shared/ui";
import { invoke } from "../shared/core";
import { Row, error_text, obj, parts, str } from "./connections_parts";
import type { TabProps } from "./tab_api";

export interface Rule {
  agent: string;
  tool: string;
  subject: string;
  cwd: string;
}

/** The rules that read, each with the object exactly as the state gave it (removal sends that). */
function read_rules(v: unknown): Array<{ rule: Rule; raw: unknown }> {
  if (!Array.isArray(v)) return [];
  const out: Array<{ rule: Rule; raw: unknown }> = [];
  for (const r of v) {
    const o = obj(r);
    if ([o.agent, o.tool, o.subject, o.cwd].every((x) => typeof x === "string"))
      out.push({ rule: { agent: str(o.agent), tool: str(o.tool), subject: str(o.subject), cwd: str(o.cwd) }, raw: r });
  }
  return out;
}

/** The folder name of a path: trailing separators dropped, then its last component (else the whole). */
export function last_folder(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).pop();
  return last ? last : path;
}

/** A rule as the list shows it: "Claude · Bash in proj", and the subject with each line break as " ⏎ ". */
export function rule_text(rule: Rule): { head: string; subject: string } {
  return {
    head: `${rule.agent === "codex" ? "Codex" : "Claude"} · ${rule.tool} in ${last_folder(rule.cwd)}`,
    subject: rule.subject.replace(/\s*(?:\r\n|\r|\n)\s*/g, " ⏎ "),
  };
}

const APPROVALS_TIP =
  "Allow or deny its permission prompts on the vask. Install adds hooks to its settings.json (backed up first); Remove takes out exactly those.";

export function ScriptsGroup(props: {
  state: unknown;
  reread: () => Promise<void>;
  fail: (text: string) => void;
  /** The frame's queued change: a failure is a failed save (logged, "save_failed" raised). */
  change: TabProps["change"];
  clear_notice?: TabProps["clear_notice"];
}) {
  const st = obj(props.state);
  const rules = read_rules(st.rules);
  const after = () => void props.reread();

  const install = (cmd: "approve_set" | "codex_approve_set", on: boolean) =>
    invoke(cmd, { on })
      .then(
        () => {
          props.fail("");
          props.clear_notice?.("save_failed");
        },
        (e: unknown) => {
          const text = error_text(e);
          void invoke("log", { msg: `settings: ${cmd} failed: ${text}` }).catch(() => {});
          props.fail(text);
        },
      )
      .finally(after);

  const approvals = (agent: "Claude" | "Codex", installed: boolean, cmd: "approve_set" | "codex_approve_set") => (
    <Card>
      <Row
        name={agent === "Claude" ? "Claude Code approvals" : "Codex approvals"}
        lines={[
          installed ? "Installed" : "Not installed",
          <span title={APPROVALS_TIP}>Turns on Allow scripts.</span>,
          agent === "Codex" && installed ? "Trust it once in Codex: /hooks." : "",
        ]}
      >
        {installed ? (
          <Button aria-label={`Remove ${agent} approvals`} onClick={() => install(cmd, false)}>
            Remove
          </Button>
        ) : (
          <Button variant="primary" aria-label={`Install ${agent} approvals`} onClick={() => install(cmd, true)}>
            Install
          </Button>
        )}
      </Row>
    </Card>
  );

  return (
    <Group title="Scripts and approvals" id="scripts">
      <Card>
        <Switch
          label="Allow scripts"
          description="Scripts and AI tools on this PC can post to the vask. Local only."
          tooltip="A status or a yes or no question, through velmoth.exe signal and ask. No network."
          checked={st.on === true}
          onChange={(on) => void props.change("signal_set", { on }).then(after)}
        />
      </Card>
      {st.claude === true && approvals("Claude", st.approve === true, "approve_set")}
      {st.codex === true && approvals("Codex", st.codex_approve === true, "codex_approve_set")}
      {(st.approve === true || st.codex_approve === true || rules.length > 0) && (
        <Card label="Always allowed">
          <span {...stylex.props(parts.name)}>Always allowed</span>
          {rules.length === 0 ? (
            <Note>None</Note>
          ) : (
            <ul {...stylex.props(parts.list)}>
              {rules.map(({ rule: r, raw }, i) => {
                const t = rule_text(r);
                return (
                  <li key={`${i}-${r.subject}`} title={r.cwd} {...stylex.props(parts.item)}>
                    <div {...stylex.props(parts.texts)}>
                      <span {...stylex.props(parts.line)}>{t.head}</span>
                      <span {...stylex.props(parts.mono)}>{t.subject}</span>
                    </div>
                    <Button
                      variant="subtle"
                      title="Remove rule"
                      aria-label={`Remove Always rule: ${r.tool} ${r.subject} in ${r.cwd}`}
                      onClick={() => void props.change("always_remove", { rule: raw }).then(after)}
                    >
                      Remove
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </Card>
      )}
    </Group>
  );
}
