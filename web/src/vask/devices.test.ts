import { describe, expect, it } from "vitest";
import { mount_devices } from "./devices";
import { fake_vask } from "./test_context";

describe("devices", () => {
  it("read again what depends on them when devices change, in the main vask only", () => {
    for (const main of [true, false]) {
      const v = fake_vask({ main });
      let n = 0;
      mount_devices(v.ctx, () => n++);
      v.emit("devices-changed", null);
      expect(n).toBe(main ? 1 : 0);
    }
  });
});
