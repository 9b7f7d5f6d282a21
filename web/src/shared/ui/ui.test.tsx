import { afterEach, describe, expect, it, vi } from "vitest";
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { RadioGroup, Segmented, Switch, TextField } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

function mount(node: React.ReactNode): HTMLElement {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(node));
  return host;
}

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

describe("Switch", () => {
  it("is a named switch that reports the flipped state and stays put when disabled", () => {
    const changed = vi.fn();
    const el = mount(
      <>
        <Switch label="Quiet" description="Mutes chimes" checked={false} onChange={changed} tooltip="tip" />
        <Switch label="Locked" checked onChange={changed} disabled />
      </>,
    );
    const [quiet, locked] = [...el.querySelectorAll<HTMLButtonElement>('[role="switch"]')];
    expect(quiet?.getAttribute("aria-checked")).toBe("false");
    expect(el.querySelector(`label[for="${quiet?.id}"]`)?.textContent).toBe("Quiet");
    expect(document.getElementById(quiet!.getAttribute("aria-describedby")!)?.textContent).toBe("Mutes chimes");
    act(() => quiet!.click());
    act(() => locked!.click());
    expect(changed.mock.calls).toEqual([[true]]);
  });
});

function Choices(props: { start: string; kind: "radio" | "segmented" }) {
  const [value, setValue] = useState(props.start);
  const options = [
    { value: "a", label: "A" },
    { value: "b", label: "B" },
    { value: "c", label: "C" },
  ];
  const C = props.kind === "radio" ? RadioGroup : Segmented;
  return <C label="Pick" options={options} value={value} onChange={setValue} />;
}

describe("single choices", () => {
  it.each([
    ["radio", "a", "ArrowUp", "C"],
    ["radio", "c", "ArrowDown", "A"],
    ["segmented", "a", "ArrowRight", "B"],
    ["segmented", "b", "End", "C"],
  ] as const)("%s from %s with %s checks %s and is one tab stop", (kind, start, key, want) => {
    const el = mount(<Choices start={start} kind={kind} />);
    const group = el.querySelector('[role="radiogroup"]')!;
    act(() => {
      group.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    });
    const radios = [...el.querySelectorAll('[role="radio"]')];
    expect(radios.filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.textContent)).toEqual([want]);
    expect(radios.filter((r) => r.getAttribute("tabindex") === "0").map((r) => r.textContent)).toEqual([want]);
  });
});

describe("TextField", () => {
  it("ties its error to the field and hides a password", () => {
    const el = mount(<TextField label="Key" value="x" onChange={() => {}} error="Too short" password />);
    const input = el.querySelector("input")!;
    expect(input.type).toBe("password");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toBe("Too short");
  });
});
