// The user's own app pictures: the app key, the check of a chosen picture file, and the
// pictures kept per key (`icon_custom_get` only for keys listed in `customIcons`).

import { call } from "../shared/core";
import type { AppEntry } from "../shared/models/dock_entries";

/** The app key: the user-model id when it holds "!" and no "\", else the path, else the executable, lower-cased. */
export function app_key(app: AppEntry, folder?: string): string {
  if (folder !== undefined) return `folder:${folder}`.toLowerCase();
  const aumid = app.aumid ?? "";
  if (aumid.includes("!") && !aumid.includes("\\")) return aumid.toLowerCase();
  return (app.path || app.exe).toLowerCase();
}

export function listed_keys(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((k): k is string => typeof k === "string") : [];
}

const MAX_SIDE = 8192;

/** The picture type of a chosen file's bytes, or null when it cannot be used as an icon. */
export function sniff_picture(
  bytes: Uint8Array,
): "image/png" | "image/jpeg" | "image/x-icon" | "image/webp" | "image/svg+xml" | null {
  if (bytes.length < 12) return null;
  const ascii = (from: number, n: number) => String.fromCharCode(...bytes.subarray(from, from + n));
  if (bytes[0] === 137 && ascii(1, 3) === "PNG") {
    // Ends with its IEND chunk; at most 8192 pixels wide and high.
    if (bytes.length < 33 || ascii(bytes.length - 8, 4) !== "IEND") return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const w = view.getUint32(16);
    const h = view.getUint32(20);
    return w > 0 && h > 0 && w <= MAX_SIDE && h <= MAX_SIDE ? "image/png" : null;
  }
  if (bytes[0] === 255 && bytes[1] === 216) return "image/jpeg";
  if (bytes[0] === 0 && bytes[1] === 0 && bytes[2] === 1 && bytes[3] === 0) return "image/x-icon";
  if (ascii(0, 4) === "RIFF" && ascii(8, 4) === "WEBP") return "image/webp";
  const head = new TextDecoder().decode(bytes.subarray(0, 2048)).toLowerCase();
  if (/<svg[\s>]/.test(head)) return "image/svg+xml";
  return null;
}

/** Draws a picture into a 256 x 256 PNG, scaled to fit and centred; null when it cannot be decoded. */
export async function square_png(bytes: Uint8Array, type: string): Promise<Uint8Array | null> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const side = 256;
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = side;
    const g = canvas.getContext("2d");
    if (!g || img.naturalWidth === 0 || img.naturalHeight === 0) return null;
    const scale = Math.min(side / img.naturalWidth, side / img.naturalHeight);
    const w = img.naturalWidth * scale;
    const h = img.naturalHeight * scale;
    g.drawImage(img, (side - w) / 2, (side - h) / 2, w, h);
    const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, "image/png"));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

const pictures = new Map<string, Promise<string | null>>();
/** Counts forgotten pictures, so that a button redraws one that changed under the same key. */
let generation = 0;

export function custom_generation(): number {
  return generation;
}

/** The custom picture of a listed key as an object address, or null (then the Windows icon). */
export function custom_picture(key: string): Promise<string | null> {
  let p = pictures.get(key);
  if (!p) {
    p = call("icon_custom_get", { key }).then(
      (bytes) =>
        bytes instanceof ArrayBuffer && bytes.byteLength > 0
          ? URL.createObjectURL(new Blob([bytes], { type: "image/png" }))
          : null,
      () => null,
    );
    pictures.set(key, p);
  }
  return p;
}

export function forget_custom_picture(key: string): void {
  const p = pictures.get(key);
  pictures.delete(key);
  generation++;
  void p?.then((u) => u && URL.revokeObjectURL(u));
}
