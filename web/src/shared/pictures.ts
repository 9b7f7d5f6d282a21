// App pictures answered by native code as PNG bytes (`icon`, `window_icon`, `icon_ext`), turned
// into object addresses and kept per source for the page's life, so a picture is asked for once.
// A picture that cannot be had (a refusal, no bytes, more than 4 MiB) is null: the caller draws
// its fallback (an initial letter, or nothing).

const MAX_PICTURE_BYTES = 4 << 20;

/** An object address for PNG bytes, or null when there are none or too many. */
export function png_address(bytes: unknown): string | null {
  if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0 || bytes.byteLength > MAX_PICTURE_BYTES) return null;
  return URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
}

const cache = new Map<string, Promise<string | null>>();

/** The picture kept under `key`, loaded with `load` the first time it is asked for. */
export function cached_picture(key: string, load: () => Promise<unknown>): Promise<string | null> {
  let p = cache.get(key);
  if (!p) {
    p = load().then(png_address, () => null);
    cache.set(key, p);
  }
  return p;
}

/** The picture of a path (a program, a shortcut, a shell item) that `load` asks `icon` for, kept per lower-cased path. */
export function path_picture(path: string, load: (path: string) => Promise<unknown>): Promise<string | null> {
  return path === "" ? Promise.resolve(null) : cached_picture("p:" + path.toLowerCase(), () => load(path));
}

/** Forgets the picture kept under `key` and frees its address (its source is gone). */
export function forget_picture(key: string): void {
  const p = cache.get(key);
  if (!p) return;
  cache.delete(key);
  void p.then((url) => {
    if (url) URL.revokeObjectURL(url);
  });
}
