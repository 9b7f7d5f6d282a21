// Connections tab, "Scripts and approvals": the script channel's switch, the coding agents'
// approval hooks and the always-allowed rules.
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

function read_rules(v: unknown): Rule[] {
  if (!Array.isArray(v)) return [];
  const out: Rule[] = [];
  for (const r of v) {
    const o = obj(r);
    if ([o.agent, o.tool, o.subject, o.cwd].every((x) => typeof x === "string"))
      out.push({ agent: str(o.agent), tool: str(o.tool), subject: str(o.subject), cwd: str(o.cwd) });
  }
  return out;
}

/** The last folder name of a path, either slash. */
export function last_folder(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

/** A rule as the list shows it: agent, tool and folder, and the subject on one line. */
export function rule_text(rule: Rule): { head: string; subject: string } {
  return {
    head: `${rule.agent} · ${rule.tool} · ${last_folder(rule.cwd)}`,
    subject: rule.subject.replace(/\r?\n/g, " ⏎ "),
  };
}

export function ScriptsGroup(props: {
  state: unknown;
  reread: () => Promise<void>;
  fail: (text: string) => void;
  /** The frame's queued change: a failure is a failed save (logged, "save_failed" raised). */
  change: TabProps["change"];
}) {
  const st = obj(props.state);
  const rules = read_rules(st.rules);
  const after = () => void props.reread();

  const install = (cmd: "approve_set" | "codex_approve_set", on: boolean) =>
    invoke(cmd, { on })
      .catch((e: unknown) => props.fail(error_text(e)))
      .finally(after);

  return (
    <Group title="Scripts and approvals" id="scripts">
      <Card>
        <Switch
          label="Allow scripts"
          tooltip="Lets the command-line clients and the coding agents' hooks talk to Larkspan."
          checked={st.on === true}
          onChange={(on) => void props.change("signal_set", { on }).then(after)}
        />
      </Card>
      {st.claude === true && (
        <Card>
          <Row
            name="Claude Code approvals"
            lines={[st.approve === true ? "Installed" : "Not installed", "Turns on Allow scripts."]}
          >
            <Button onClick={() => install("approve_set", st.approve !== true)}>
              {st.approve === true ? "Remove" : "Install"}
            </Button>
          </Row>
        </Card>
      )}
      {st.codex === true && (
        <Card>
          <Row
            name="Codex approvals"
            lines={[
              st.codex_approve === true ? "Installed" : "Not installed",
              "Turns on Allow scripts.",
              st.codex_approve === true ? "Approve the hooks once inside Codex with its /hooks command." : "",
            ]}
          >
            <Button onClick={() => install("codex_approve_set", st.codex_approve !== true)}>
              {st.codex_approve === true ? "Remove" : "Install"}
            </Button>
          </Row>
        </Card>
      )}
      <Card label="Always allowed">
        <span {...stylex.props(parts.name)}>Always allowed</span>
        {rules.length === 0 ? (
          <Note>None</Note>
        ) : (
          <ul {...stylex.props(parts.list)}>
            {rules.map((r, i) => {
              const t = rule_text(r);
              return (
                <li key={`${i}-${r.subject}`} {...stylex.props(parts.item)}>
                  <div {...stylex.props(parts.texts)}>
                    <span {...stylex.props(parts.line)}>{t.head}</span>
                    <span {...stylex.props(parts.mono)}>{t.subject}</span>
                  </div>
                  <Button variant="subtle" onClick={() => void props.change("always_remove", { rule: r }).then(after)}>
                    Remove
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </Card>
    </Group>
  );
}
