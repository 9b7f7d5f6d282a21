// The ready update: while an update waits for the restart, the message strip holds
// "Larkspan {version} is ready. Restart to update" with the button "Restart" (tooltip "Restart
// Larkspan now to install the update"), which calls update_restart (a failure goes to the log as
// "update restart: {error}"). The version comes from update_state when the page loads (status
// "ready") and from each `update-ready` event.
import { make_message } from "../shared/models/messages";
import type { VaskContext, VaskModule } from "./context";
import { record } from "./dom";

export function mount_update_ready(ctx: VaskContext): VaskModule {
  let version = "";

  function draw(): void {
    ctx.messages.hold(
      "update",
      version === ""
        ? null
        : make_message("update", {
            id: `update|${version}`,
            text: `Larkspan ${version} is ready. Restart to update`,
            action: "Restart",
            tip: "Restart Larkspan now to install the update",
            own: true,
            ttl: 0,
          }),
      restart,
    );
  }

  function restart(): void {
    ctx.call("update_restart").catch((e: unknown) => {
      void ctx.call("log", { msg: `update restart: ${String(e)}` }).catch(() => {});
    });
  }

  void ctx.call("update_state").then(
    (v) => {
      const r = record(v);
      if (r && r.status === "ready" && typeof r.newVersion === "string" && r.newVersion !== "") {
        version = r.newVersion;
        draw();
      }
    },
    () => {},
  );
  ctx.listen("update-ready", (p) => {
    if (typeof p !== "string" || p === "") return;
    version = p;
    draw();
  });
  return {};
}
