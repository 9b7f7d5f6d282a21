// A development harness for the vask step, served by the Vite dev server at
// /src/workshop/dev/vask.html (never built into the program): a stand-in host with the real vask
// page in a preview frame, the working design kept here, and the toast line under the preview.
import "../../shared/base.css";
import "./vask_dev.css";
import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import type { CameraTarget, Design, StepHost } from "../step_api";
import { VaskStep } from "../vask_step";
import { gallery_design } from "../gallery";

const start: Design = { style: "white", topStyle: "black", clock24: false };
let current: Design = start;
let hovered: Design | null = null;
let accent: string | null = null;

function draft(): Design {
  const d = { ...(hovered ?? current) };
  if (accent) d.accentPick = accent;
  return d;
}

(window as unknown as { __vmHost: unknown }).__vmHost = { draft, gallery: gallery_design };

function Harness() {
  const [design, set_design] = useState<Design>(start);
  const [toast, set_toast] = useState("");
  const [camera, set_camera] = useState<CameraTarget>({ kind: "vask", open: false });
  const frame = useRef<HTMLIFrameElement>(null);
  const [, redraw] = useState(0);
  const apply = () =>
    (frame.current?.contentWindow as unknown as { __vmPreview?: (n: string, v: unknown) => void })?.__vmPreview?.(
      "apply",
      draft(),
    );
  useEffect(() => {
    current = design;
    apply();
  }, [design]);
  const host: StepHost = {
    config: {},
    design,
    change: (next) => set_design(next),
    hover: (d) => {
      hovered = d;
      apply();
    },
    accent_preview: (c) => {
      accent = c;
      apply();
    },
    toast: set_toast,
    camera: (t) => {
      set_camera(t);
      const w = frame.current?.contentWindow as unknown as { __vmPreview?: (n: string, v: unknown) => void } | null;
      if (t.kind === "vask") w?.__vmPreview?.("open", t.open);
    },
    open_step: () => {},
    dock_frame: () => null,
    vask_frame: () => frame.current,
    preview_box: () => null,
    section: null,
    ahead: location.hash === "#ahead",
    ahead_done: () => set_toast("ahead done"),
  };
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
      <div style={{ height: 240, position: "relative", background: "#6a7fa8", overflow: "hidden", flex: "none" }}>
        <iframe
          ref={frame}
          src="/top.html?preview"
          onLoad={() => redraw((n) => n + 1)}
          style={{ width: 1280, height: 400, border: 0, transform: "scale(0.8)", transformOrigin: "0 0" }}
        />
        <div data-testid="toast" style={{ position: "absolute", left: 8, bottom: 8, color: "#fff" }}>
          {toast} {JSON.stringify(camera)}
        </div>
      </div>
      <div style={{ flex: "1 1 auto", minHeight: 0, background: "#fafafa" }}>
        <VaskStep host={host} />
      </div>
      <pre data-testid="design" style={{ display: "none" }}>
        {JSON.stringify(design)}
      </pre>
    </div>
  );
}

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
