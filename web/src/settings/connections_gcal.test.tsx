// The Google Calendar row drawn with its commands answered by the test: what it offers for each
// gcal_state, the busy line while a command waits, and the error and fresh state afterwards.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
const calls: string[] = [];
vi.mock("../shared/core", () => ({
  invoke: vi.fn(
    (name: string) =>
      new Promise((resolve, reject) => {
        calls.push(name);
        pending.set(name, { resolve, reject });
      }),
  ),
  listen: vi.fn(() => Promise.resolve(() => {})),
}));

const { GoogleCalendarRow, gcal_status_line, read_gcal_state } = await import("./connections_gcal");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

async function draw(state: unknown, reread = vi.fn(() => Promise.resolve())): Promise<HTMLElement> {
  host ??= document.body.appendChild(document.createElement("div"));
  root ??= createRoot(host);
  act(() => root!.render(<GoogleCalendarRow state={state} reread={reread} />));
  await settle();
  return host;
}

const the_button = () => host!.querySelector<HTMLButtonElement>('button[aria-label*="Google Calendar"]')!;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
  pending.clear();
  calls.length = 0;
});

describe("Google Calendar row", () => {
  it.each([[{ available: false, email: "ana@example.test", error: null }], [{ available: "yes" }], [null]])(
    "is not there without an available client: %j",
    async (state) => {
      await draw(state);
      expect(host!.textContent).toBe("");
    },
  );

  it.each([
    [{ available: true, email: null, error: null }, null, "Larkspan only reads it."],
    [{ available: true, email: "", error: null }, null, "Signed in as your Google account"],
    [{ available: true, email: "ana@example.test", error: null }, null, "Signed in as ana@example.test"],
    [
      { available: true, email: "ana@example.test", error: "Google sign-in ended. Sign in again." },
      null,
      "Google sign-in ended. Sign in again.",
    ],
    [{ available: true, email: null, error: "x" }, "in", "Waiting for your browser"],
    [{ available: true, email: "a", error: null }, "out", "Signing out"],
  ] as const)("status line of %j while %s", (state, busy, line) => {
    expect(gcal_status_line(read_gcal_state(state), busy)).toBe(line);
  });

  it("signs in through the browser, shows a failure, then the fresh state", async () => {
    const reread = vi.fn(() => Promise.resolve());
    await draw({ available: true, email: null, error: null }, reread);
    expect(the_button().textContent).toBe("Sign in");
    expect(the_button().getAttribute("aria-label")).toBe("Sign in to Google Calendar");
    expect(host!.querySelector("[data-on]")).toBeNull();

    act(() => the_button().click());
    await settle();
    expect(calls).toEqual(["gcal_sign_in"]);
    expect(host!.textContent).toContain("Waiting for your browser");
    expect(the_button().disabled).toBe(true);

    await act(async () => pending.get("gcal_sign_in")!.reject("Sign-in timed out. Try again."));
    await settle();
    expect(reread).toHaveBeenCalledTimes(1);
    expect(host!.textContent).toContain("Sign-in timed out. Try again.");
    expect(the_button().disabled).toBe(false);

    // The next try succeeds: the error goes, and the state read afterwards is drawn.
    act(() => the_button().click());
    await settle();
    await act(async () => pending.get("gcal_sign_in")!.resolve("ana@example.test"));
    await draw({ available: true, email: "ana@example.test", error: null }, reread);
    expect(host!.textContent).not.toContain("timed out");
    expect(the_button().textContent).toBe("Sign out");
    expect(the_button().getAttribute("aria-label")).toBe("Sign out of Google Calendar");
    expect(host!.querySelector("[data-on]")).not.toBeNull();
  });

  it("signs out", async () => {
    await draw({ available: true, email: "", error: null });
    act(() => the_button().click());
    await settle();
    expect(calls).toEqual(["gcal_sign_out"]);
    expect(host!.textContent).toContain("Signing out");
    await act(async () => pending.get("gcal_sign_out")!.resolve(null));
    await settle();
    expect(the_button().disabled).toBe(false);
  });
});
