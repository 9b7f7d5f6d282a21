// The sound outputs in the drawer, opened from the media card's "Outputs" button: every active
// output (`quick_outputs`) with its kind's icon, a tick on the current one and its own volume
// slider. A click on a name makes it the default (`quick_sound_set`; a refusal opens the sound
// settings). The list is read again on the `outputs` event and redrawn only when the ids, the
// current mark or the names changed. A slider sends at most one `quick_output_volume` per output
// at a time; a newer level waits and only the newest is sent.
import type { VaskContext, VaskModule } from "./context";
import type { Drawer } from "./drawer";
import { button, el, record } from "./dom";
import { icon } from "./icons";
import { NewestOnly } from "./newest_only";

export interface AudioOutput {
  id: string;
  name: string;
  current: boolean;
  kind: string;
  volume: number | null;
  muted: boolean;
}

export function read_outputs(v: unknown): AudioOutput[] | null {
  if (!Array.isArray(v)) return null;
  return v.flatMap((o) => {
    const r = record(o);
    if (!r || typeof r.id !== "string") return [];
    return [
      {
        id: r.id,
        name: typeof r.name === "string" ? r.name : "",
        current: r.current === true,
        kind: typeof r.kind === "string" ? r.kind : "unknown",
        volume: typeof r.volume === "number" && Number.isFinite(r.volume) ? r.volume : null,
        muted: r.muted === true,
      },
    ];
  });
}

const ICONS: Record<string, string> = {
  headphones: "M3 10V8a5 5 0 0 1 10 0v2M3 10h2v4H3zM11 10h2v4h-2z",
  display: "M2 3h12v8H2zM6 14h4M8 11v3",
  speaker: "M3 6h2l3-3v10l-3-3H3zM11 5.5a3.5 3.5 0 0 1 0 5M12.5 3.5a6 6 0 0 1 0 9",
};

/** The icon of an output's kind: one for headphones and headsets, one for displays, else a speaker. */
export function output_icon(kind: string): "headphones" | "display" | "speaker" {
  if (kind === "headphones" || kind === "headset") return "headphones";
  return kind === "display" ? "display" : "speaker";
}

function kind_icon(kind: string): SVGSVGElement {
  const svg = icon("");
  svg.querySelector("path")?.setAttribute("d", ICONS[output_icon(kind)]!);
  return svg;
}

const OWNER = "outputs";

export function mount_outputs(ctx: VaskContext, card: HTMLElement, drawer: Drawer): VaskModule {
  const open_button = button("moutbtn", "Sound outputs");
  open_button.textContent = "Outputs";
  open_button.setAttribute("aria-expanded", "false");
  card.append(open_button);
  let shape: string | null = null;
  const senders = new Map<string, NewestOnly<number>>();

  const shown = (): boolean => drawer.owner() === OWNER;
  const settings = (): void => void ctx.call("launch", { path: "ms-settings:sound" }).catch(() => {});

  function row(o: AudioOutput): HTMLElement {
    const r = el("div", "orow");
    r.dataset.id = o.id;
    const name = o.name || "Output";
    const pick = button("opick", o.current ? `${name}, in use` : `Use ${name}`);
    pick.setAttribute("aria-pressed", String(o.current));
    pick.append(kind_icon(o.kind), el("span", "oname", name));
    if (o.current) pick.append(el("span", "otick", "✓"));
    pick.dataset.icon = output_icon(o.kind);
    pick.addEventListener("click", () => {
      if (o.current) return;
      void ctx.call("quick_sound_set", { id: o.id }).then(() => read(), settings);
    });
    const slider = el("input", "ovol");
    slider.type = "range";
    slider.min = "0";
    slider.max = "100";
    slider.value = String(Math.round((o.volume ?? 0) * 100));
    slider.disabled = o.volume === null;
    slider.setAttribute("aria-label", `${name} volume`);
    slider.addEventListener("input", () => {
      let s = senders.get(o.id);
      if (!s) senders.set(o.id, (s = new NewestOnly((v) => ctx.call("quick_output_volume", { id: o.id, v }))));
      s.push(Number(slider.value) / 100);
    });
    r.append(pick, slider);
    return r;
  }

  function draw(list: AudioOutput[] | null): void {
    if (!shown()) return;
    const next = list === null ? "" : JSON.stringify(list.map((o) => [o.id, o.current, o.name]));
    if (next === shape) return;
    shape = next;
    if (list === null) {
      const retry = button("oretry", "Retry");
      retry.textContent = "Retry";
      retry.addEventListener("click", () => read());
      drawer.fill(OWNER, [el("p", "empty", "Could not read outputs."), retry]);
    } else if (list.length === 0) drawer.fill(OWNER, [el("p", "empty", "No output devices found")]);
    else drawer.fill(OWNER, list.map(row));
    ctx.lay_out();
  }

  function read(): void {
    if (!shown()) return;
    void ctx.call("quick_outputs").then(
      (v) => draw(read_outputs(v)),
      () => draw(null),
    );
  }

  function show(on: boolean): void {
    open_button.setAttribute("aria-expanded", String(on));
    if (!on) {
      drawer.hide(OWNER);
      return;
    }
    shape = null;
    drawer.show(OWNER, "Sound outputs", []);
    read();
  }
  open_button.addEventListener("click", () => show(!shown()));
  ctx.listen("outputs", () => read());
  return { on_close: () => open_button.setAttribute("aria-expanded", "false") };
}
