// App pictures answered by native code as PNG bytes (`icon`, `window_icon`, `icon_ext`), turned
// into object addresses and kept per source for the page's life, so a picture is asked for once.
// A picture that cannot be had (a refusal, no bytes, more than 4 MiB) is null: the caller draws
// its fallback (an initial letter, or nothing). A small picture (an app's icon) is written into
// its address (`data:`), which costs no round trip to the browser: made while the browser is
// busy, each object address waits for it, and a thousand windows opened at once would wait a
// thousand times. Larger pictures get object addresses, and sources with the same bytes (the
// windows of one program) share one.

const MAX_PICTURE_BYTES = 4 << 20;
/** Pictures up to this size are written into their address. */
export const INLINE_PICTURE_BYTES = 64 << 10;

interface Shared {
  bytes: Uint8Array;
  url: string;
  holders: number;
}

/** The addresses made, by their bytes' digest (a few pictures can share one). */
const by_digest = new Map<string, Shared[]>();
const by_url = new Map<string, { digest: string; shared: Shared }>();

function digest(bytes: Uint8Array): string {
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  for (const v of bytes) {
    a = Math.imul(a ^ v, 0x01000193);
    b = Math.imul(b ^ v, 0x85ebca6b) ^ (b >>> 13);
  }
  return `${bytes.length}:${(a >>> 0).toString(36)}:${(b >>> 0).toString(36)}`;
}

function base64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x2000) text += String.fromCharCode(...bytes.subarray(i, i + 0x2000));
  return btoa(text);
}

function same(x: Uint8Array, y: Uint8Array): boolean {
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** An object address for PNG bytes, or null when there are none or too many; the same bytes get the same address. */
export function png_address(bytes: unknown): string | null {
  if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0 || bytes.byteLength > MAX_PICTURE_BYTES) return null;
  const view = new Uint8Array(bytes);
  if (view.length <= INLINE_PICTURE_BYTES) return "data:image/png;base64," + base64(view);
  const key = digest(view);
  const list = by_digest.get(key) ?? [];
  const found = list.find((s) => same(s.bytes, view));
  if (found) {
    found.holders++;
    return found.url;
  }
  const url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
  const shared = { bytes: view, url, holders: 1 };
  list.push(shared);
  by_digest.set(key, list);
  by_url.set(url, { digest: key, shared });
  return url;
}

/** One holder lets go of an address from `png_address`; the last one frees it. */
function release_address(url: string): void {
  const entry = by_url.get(url);
  if (!entry) return;
  if (--entry.shared.holders > 0) return;
  by_url.delete(url);
  const rest = (by_digest.get(entry.digest) ?? []).filter((s) => s !== entry.shared);
  if (rest.length > 0) by_digest.set(entry.digest, rest);
  else by_digest.delete(entry.digest);
  URL.revokeObjectURL(url);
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
    if (url) release_address(url);
  });
}
