// The API spend services' rows: Retry after a failed reading (busy until "connections" names the
// service), the key form in place of Retry for a refused key, and the budget a refused command
// answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

const answers = new Map<string, unknown>();
const calls: Array<[string, unknown]> = [];
const listeners = new Set<(e: { payload: unknown }) => void>();
vi.mock("../shared/core", () => ({
  invoke: vi.fn((name: string, args: unknown) => {
    calls.push([name, args]);
    return answers.has(name) ? Promise.resolve(answers.get(name)) : Promise.reject("That is not an amount");
  }),
  // Every listener here is for "connections".
  listen: vi.fn((_name: string, fn: (e: { payload: unknown }) => void) => {
    listeners.add(fn);
    return Promise.resolve(() => listeners.delete(fn));
  }),
}));

const { ServicesGroup } = await import("./connections_services");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;
const reread_list = vi.fn(() => Promise.resolve());

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

function spend(id: string, name: string, on: boolean, text: string, budget?: number) {
  const state = text === "" ? "connected" : "error";
  return { id, name, kind: "api-key", on, key: "sk-...abcd", status: { state, text }, budget };
}

async function draw(services: unknown[]): Promise<void> {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  act(() =>
    root!.render(
      <ServicesGroup
        list={{ services }}
        list_failed={false}
        trading={null}
        trading_loading={false}
        reread_list={reread_list}
        reread_trading={() => Promise.resolve()}
        load={() => {}}
        fail={() => {}}
      />,
    ),
  );
  await settle();
}

const card = (name: string) => host!.querySelector<HTMLElement>(`[aria-label="${name}"]`)!;
const arrives = (payload: string) => [...listeners].forEach((fn) => fn({ payload }));
const sent = (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a);

beforeEach(() => {
  answers.clear();
  calls.length = 0;
  reread_list.mockClear();
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

describe("API spend rows", () => {
  it("reads a failed service again and shows it busy until its reading arrives", async () => {
    answers.set("spend_retry", null);
    await draw([spend("anthropic", "Anthropic API", true, "Offline"), spend("openai", "OpenAI API", true, "")]);
    expect(host!.querySelectorAll('button[aria-label^="Read "]')).toHaveLength(1);
    act(() => host!.querySelector<HTMLButtonElement>('button[aria-label="Read Anthropic API again"]')!.click());
    await settle();
    expect(sent("spend_retry")).toEqual([{ id: "anthropic" }]);
    const busy = () => card("Anthropic API").querySelector('[role="status"][aria-label="Checking Anthropic API"]');
    expect(busy()).not.toBeNull();
    expect(card("Anthropic API").textContent).not.toContain("Offline");

    // Another service's reading leaves it busy; its own ends the mark and reads the list again.
    act(() => arrives("openai"));
    await settle();
    expect(busy()).not.toBeNull();
    act(() => arrives("anthropic"));
    await settle();
    expect(busy()).toBeNull();
    expect(reread_list).toHaveBeenCalledTimes(2); // once for each spend service's event
  });

  it.each([
    ["Offline", true, false],
    ["Could not read (302)", true, false],
    ["Key rejected", false, true],
    ["Admin key needed", false, true],
    ["", false, false],
  ])("a reading of %j offers Retry %s and the key form %s", async (text, retry, key_form) => {
    await draw([spend("openai", "OpenAI API", true, text)]);
    expect(host!.querySelector('button[aria-label="Read OpenAI API again"]') !== null).toBe(retry);
    expect(host!.querySelector('input[placeholder="Paste your key"]') !== null).toBe(key_form);
    expect(host!.querySelector('input[placeholder="USD"]')).not.toBeNull();
  });

  it("shows no budget or Retry while switched off", async () => {
    await draw([spend("openai", "OpenAI API", false, "Offline", 20)]);
    expect(host!.querySelector('input[placeholder="USD"]')).toBeNull();
    expect(host!.querySelector('button[aria-label="Read OpenAI API again"]')).toBeNull();
  });

  it("says a refused budget is not an amount, and reads the list again after each budget sent", async () => {
    await draw([spend("anthropic", "Anthropic API", true, "", 40)]);
    const input = host!.querySelector<HTMLInputElement>('input[placeholder="USD"]')!;
    expect(input.value).toBe("40");
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "$999999999");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(sent("spend_budget")).toEqual([{ id: "anthropic", usd: 999999999 }]);
    expect(host!.textContent).toContain("Type an amount in dollars.");
    expect(reread_list).toHaveBeenCalledTimes(1);
  });
});
