// App pictures for the dock's buttons: the app's icon from native code (`icon` for a pinned
// item's path, `window_icon` for a running window, then `icon` for its executable), kept as
// object addresses per source for the page's life. A picture that cannot be had is null, and the
// button shows the app's initial letter instead.

import { call } from "../shared/core";
import type { AppEntry } from "../shared/models/dock_entries";
import { cached_picture as cached, forget_picture, path_picture } from "../shared/pictures";

function path_icon(path: string): Promise<string | null> {
  return path_picture(path, (p) => call("icon", { path: p }));
}

/**
 * An app's icon source: its shell item ("shell:AppsFolder\" and the app id) when it has one, else
 * its path when that is a drive path, else its executable, with "/" turned into "\".
 */
export function icon_source(app: AppEntry): string {
  const source = app.aumid ? `shell:AppsFolder\\${app.aumid}` : /^[a-z]:[\/]/i.test(app.path) ? app.path : app.exe;
  return source.replaceAll("/", "\\");
}

/** The extension source of a file name: 1 to 16 letters or digits, lower-cased; "" when it has none. */
export function file_ext(name: string): string {
  return /\.([a-z0-9]{1,16})$/i.exec(name)?.[1]?.toLowerCase() ?? "";
}

/** The shell's picture for files of an extension (`icon_ext`), kept per extension. */
export function ext_picture(ext: string): Promise<string | null> {
  return cached("ext:" + ext, () => call("icon_ext", { ext }));
}

/** The picture for an app, or for its first window when it runs and has no pinned item. */
export async function app_picture(app: AppEntry, hwnd: number | null, pinned: boolean): Promise<string | null> {
  if (pinned)
    return (
      (await path_icon(icon_source(app))) ??
      (app.aumid ? await path_icon(app.path) : null) ??
      (await path_icon(app.exe))
    );
  if (hwnd !== null) {
    const own = await cached("w:" + hwnd, () => call("window_icon", { hwnd }));
    if (own) return own;
  }
  return path_icon(app.exe || app.path);
}

/** Forgets a window's picture (the window is gone; its handle may come back as another window). */
export function forget_window_picture(hwnd: number): void {
  forget_picture("w:" + hwnd);
}
