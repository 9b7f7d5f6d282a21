import { describe, expect, it } from "vitest";
import { fake_vask } from "./test_context";
import { mount_update_ready } from "./update_ready";

describe("the ready update", () => {
  it("holds the restart line from update_state and from update-ready, and restarts from its button", async () => {
    const v = fake_vask();
    v.answer("update_state", { status: "ready", newVersion: "0.2.0" });
    mount_update_ready(v.ctx);
    await v.settle();
    const held = v.held.get("update");
    expect([held?.text, held?.action, held?.tip]).toEqual([
      "Larkspan 0.2.0 is ready. Restart to update",
      "Restart",
      "Restart Larkspan now to install the update",
    ]);
    v.emit("update-ready", "0.3.0");
    expect(v.held.get("update")?.text).toBe("Larkspan 0.3.0 is ready. Restart to update");
    v.answer("update_restart", new Error("No update is ready"));
    v.actions.get(v.held.get("update")!.id)!();
    await v.settle();
    expect(v.calls).toContainEqual(["log", { msg: "update restart: No update is ready" }]);
  });

  it("holds nothing while no update is ready", async () => {
    const v = fake_vask();
    v.answer("update_state", { status: "downloading", newVersion: "0.2.0" });
    mount_update_ready(v.ctx);
    await v.settle();
    v.emit("update-ready", "");
    expect(v.held.has("update")).toBe(false);
  });
});
