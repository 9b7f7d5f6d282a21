// Devices arriving or leaving (`devices-changed`, main vask): what depends on them is read
// again (the sound state names the output in use).
import type { VaskContext, VaskModule } from "./context";

export function mount_devices(ctx: VaskContext, reread: () => void): VaskModule {
  if (ctx.is_main) ctx.listen("devices-changed", reread);
  return {};
}
