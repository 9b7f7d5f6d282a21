// Connections tab, "Weather and calendar": the Google Calendar row. It shows only in a build
// with a Google client (gcal_state's "available"); it signs in or out through the browser and
// reads gcal_state again after each command ("cal" and the window's focus read it too, in the
// tab and the frame).
import { useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card } from "../shared/ui";
import { invoke } from "../shared/core";
import { ErrorLine, Masked, Row, error_text, obj, parts } from "./connections_parts";

export interface GcalState {
  available: boolean;
  email: string | null;
  error: string | null;
}

/** gcal_state's answer; anything else reads as not available. */
export function read_gcal_state(answer: unknown): GcalState {
  const a = obj(answer);
  return {
    available: a.available === true,
    email: typeof a.email === "string" ? a.email : null,
    error: typeof a.error === "string" ? a.error : null,
  };
}

export type GcalBusy = "in" | "out" | null;

/** The row's status line. */
export function gcal_status_line(state: GcalState, busy: GcalBusy): string {
  if (busy === "in") return "Waiting for your browser";
  if (busy === "out") return "Signing out";
  if (state.error !== null) return state.error;
  if (state.email !== null) return `Signed in as ${state.email === "" ? "your Google account" : state.email}`;
  return "Larkspan only reads it.";
}

export function GoogleCalendarRow(props: { state: unknown; reread: () => Promise<void> }) {
  const g = read_gcal_state(props.state);
  const [busy, set_busy] = useState<GcalBusy>(null);
  const [error, set_error] = useState<string | null>(null);
  if (!g.available) return null;
  const signed_in = g.email !== null;
  const act = async () => {
    set_busy(signed_in ? "out" : "in");
    try {
      await invoke(signed_in ? "gcal_sign_out" : "gcal_sign_in");
      set_error(null);
    } catch (e) {
      set_error(error_text(e));
    }
    try {
      await props.reread();
    } finally {
      set_busy(null);
    }
  };
  const line = gcal_status_line(g, busy);
  return (
    <Card>
      <div data-gcal="" data-on={signed_in ? "" : undefined}>
        <Row
          name="Google Calendar"
          lines={[
            <span key="l" role="status" aria-busy={busy !== null} {...stylex.props(busy !== null && parts.ok)}>
              <Masked text={line} />
            </span>,
          ]}
        >
          <Button
            variant={signed_in ? "secondary" : "primary"}
            aria-label={signed_in ? "Sign out of Google Calendar" : "Sign in to Google Calendar"}
            disabled={busy !== null}
            onClick={() => void act()}
          >
            {signed_in ? "Sign out" : "Sign in"}
          </Button>
        </Row>
      </div>
      <ErrorLine text={error} />
    </Card>
  );
}
