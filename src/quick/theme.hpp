// The light and dark theme switch (the two per-user values AppsUseLightTheme and
// SystemUsesLightTheme under Themes\Personalize, then the "ImmersiveColorSet" setting-change
// broadcast that running programs redraw on) and the desktop toggle (minimise every window, or
// bring them back).
#pragma once

namespace velmoth {

// Writes both values (1 light, 0 dark) and broadcasts the change; answers whether both values
// now read light (a missing value counts as light). A refused first write changes nothing and
// broadcasts nothing; a refused second write puts the first value back as it was (1 when it was
// missing), and the change is still broadcast. Plain thread; no COM.
bool theme_set(bool light);

// ToggleDesktop through the shell's automation object; false when it cannot be made or the call
// fails. Runs on the STA worker.
bool show_desktop_toggle();

}  // namespace velmoth
