// The gallery's picture cache: records {k, t, pic} in a store (IndexedDB `velmoth-gallery`,
// object store `pics`), at most 200 records and 8 MiB counting 2 bytes per character of a
// picture's html, the oldest going first; records of another key prefix are deleted on open.
// A store that cannot be opened or written is simply not used. Also the picture sizes kept in
// local storage (`velmoth.galSizes`) so boxes keep their size before a picture arrives.

export interface Picture {
  html: string;
  sw: number;
  sh: number;
  w: number;
  h: number;
  x: number;
  y: number;
}

/** Kept for a view that has no element to picture, so it is not tried again under the same look. */
export const NO_PICTURE: Picture = { html: "", sw: 0, sh: 0, w: 0, h: 0, x: 0, y: 0 };

export function is_no_picture(p: Picture): boolean {
  return p.w <= 0 || p.h <= 0 || p.html === "";
}

export interface PicRecord {
  k: string;
  t: number;
  pic: Picture;
}

/** Where the records live; every call may fail. */
export interface PicStore {
  all(): Promise<PicRecord[]>;
  put(record: PicRecord): Promise<void>;
  remove(keys: string[]): Promise<void>;
}

export const KEY_PREFIX = "mxapae8y";
export const MAX_RECORDS = 200;
export const MAX_BYTES = 8 * 1024 * 1024;
const MAX_HTML = MAX_BYTES / 2;

export function cache_key(signature: string, view_part: string): string {
  return [KEY_PREFIX, signature, view_part].join("|");
}

export function record_bytes(r: PicRecord): number {
  return r.pic.html.length * 2;
}

function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

/** A picture read from outside, or null when it is not one. */
export function read_picture(v: unknown): Picture | null {
  if (typeof v !== "object" || v === null) return null;
  const p = v as Record<string, unknown>;
  if (typeof p.html !== "string" || p.html.length > MAX_HTML) return null;
  const n = ["sw", "sh", "w", "h", "x", "y"].map((k) => num(p[k]));
  if (n.some((x) => x === null)) return null;
  const [sw, sh, w, h, x, y] = n as number[];
  return { html: p.html, sw: sw!, sh: sh!, w: w!, h: h!, x: x!, y: y! };
}

function read_record(v: unknown): PicRecord | null {
  if (typeof v !== "object" || v === null) return null;
  const r = v as Record<string, unknown>;
  const pic = read_picture(r.pic);
  const t = num(r.t);
  if (typeof r.k !== "string" || t === null || !pic) return null;
  return { k: r.k, t, pic };
}

export class PicCache {
  private readonly index = new Map<string, { t: number; bytes: number }>();
  private readonly pics = new Map<string, Picture>();
  private store: PicStore | null;
  private bytes = 0;

  private constructor(store: PicStore | null) {
    this.store = store;
  }

  /** Reads the store, deletes other prefixes' and malformed records, and trims to the limits. */
  static async open(store: PicStore | null, now: () => number = Date.now): Promise<PicCache> {
    const cache = new PicCache(store);
    if (!store) return cache;
    try {
      const all = await store.all();
      const stale: string[] = [];
      for (const raw of all) {
        const r = read_record(raw);
        const k = typeof (raw as { k?: unknown } | null)?.k === "string" ? (raw as { k: string }).k : null;
        if (!r || !r.k.startsWith(`${KEY_PREFIX}|`)) {
          if (k !== null) stale.push(k);
          continue;
        }
        cache.hold(r);
      }
      if (stale.length > 0) await store.remove(stale);
      await cache.trim();
    } catch {
      cache.store = null;
    }
    return cache;
  }

  private hold(r: PicRecord): void {
    const old = this.index.get(r.k);
    if (old) this.bytes -= old.bytes;
    const bytes = record_bytes(r);
    this.index.set(r.k, { t: r.t, bytes });
    this.pics.set(r.k, r.pic);
    this.bytes += bytes;
  }

  get(k: string): Picture | null {
    return this.pics.get(k) ?? null;
  }

  get size(): number {
    return this.index.size;
  }

  get total_bytes(): number {
    return this.bytes;
  }

  keys(): string[] {
    return [...this.index.keys()];
  }

  /** Stores a picture (the time is when it was stored) and makes room by dropping the oldest. */
  async put(k: string, pic: Picture, now: () => number = Date.now): Promise<void> {
    const r: PicRecord = { k, t: now(), pic };
    if (record_bytes(r) > MAX_BYTES) return;
    this.hold(r);
    await this.trim();
    if (!this.store || !this.index.has(k)) return;
    try {
      await this.store.put(r);
    } catch {
      this.store = null;
    }
  }

  private async trim(): Promise<void> {
    if (this.index.size <= MAX_RECORDS && this.bytes <= MAX_BYTES) return;
    const oldest = [...this.index.entries()].sort((a, b) => a[1].t - b[1].t);
    const gone: string[] = [];
    for (const [k, meta] of oldest) {
      if (this.index.size <= MAX_RECORDS && this.bytes <= MAX_BYTES) break;
      this.index.delete(k);
      this.pics.delete(k);
      this.bytes -= meta.bytes;
      gone.push(k);
    }
    if (!this.store || gone.length === 0) return;
    try {
      await this.store.remove(gone);
    } catch {
      this.store = null;
    }
  }
}

/** A store kept in memory (tests, and a page without IndexedDB). */
export class MemoryStore implements PicStore {
  readonly records = new Map<string, PicRecord>();
  all(): Promise<PicRecord[]> {
    return Promise.resolve([...this.records.values()]);
  }
  put(r: PicRecord): Promise<void> {
    this.records.set(r.k, r);
    return Promise.resolve();
  }
  remove(keys: string[]): Promise<void> {
    for (const k of keys) this.records.delete(k);
    return Promise.resolve();
  }
}

// ---- IndexedDB ----------------------------------------------------------------------------

export const DB_NAME = "velmoth-gallery";
const DB_STORE = "pics";

function done<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("indexeddb"));
  });
}

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("indexeddb"));
    tx.onabort = () => reject(tx.error ?? new Error("indexeddb"));
  });
}

/** The IndexedDB store, or null when the database cannot be opened. */
export async function open_idb_store(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<PicStore | null> {
  if (!factory) return null;
  let db: IDBDatabase;
  try {
    const req = factory.open(DB_NAME, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(DB_STORE)) req.result.createObjectStore(DB_STORE, { keyPath: "k" });
    };
    db = await done(req);
  } catch {
    return null;
  }
  return {
    async all() {
      const tx = db.transaction(DB_STORE, "readonly");
      return (await done(tx.objectStore(DB_STORE).getAll())) as PicRecord[];
    },
    async put(r) {
      const tx = db.transaction(DB_STORE, "readwrite");
      tx.objectStore(DB_STORE).put(r);
      await finished(tx);
    },
    async remove(keys) {
      const tx = db.transaction(DB_STORE, "readwrite");
      const os = tx.objectStore(DB_STORE);
      for (const k of keys) os.delete(k);
      await finished(tx);
    },
  };
}

// ---- picture sizes ------------------------------------------------------------------------

export const SIZES_KEY = "velmoth.galSizes";
const MAX_SIZES = 400;

const DEFAULT_BOX: Record<string, [number, number]> = {
  strip: [150, 28],
  chip: [96, 32],
  panel: [316, 150],
  stack: [316, 150],
  tile: [176, 92],
};

export type Sizes = Record<string, [number, number]>;

export function read_sizes(storage: Pick<Storage, "getItem"> | null): Sizes {
  const out: Sizes = {};
  let raw: unknown;
  try {
    raw = JSON.parse(storage?.getItem(SIZES_KEY) ?? "null");
  } catch {
    return out;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return out;
  for (const [k, v] of Object.entries(raw).slice(0, MAX_SIZES)) {
    if (!Array.isArray(v) || v.length !== 2) continue;
    const [w, h] = v as unknown[];
    if (typeof w === "number" && typeof h === "number" && w > 0 && h > 0 && w < 4000 && h < 4000) out[k] = [w, h];
  }
  return out;
}

export function write_size(
  storage: Pick<Storage, "getItem" | "setItem"> | null,
  key: string,
  w: number,
  h: number,
): void {
  if (!storage) return;
  const sizes = read_sizes(storage);
  sizes[key] = [Math.round(w), Math.round(h)];
  try {
    storage.setItem(SIZES_KEY, JSON.stringify(sizes));
  } catch {
    // Local storage full or refused: boxes take their default size.
  }
}

/** The box of a view before its picture arrives. */
export function box_size(sizes: Sizes, key: string, place: string): [number, number] {
  return sizes[key] ?? DEFAULT_BOX[place] ?? [120, 40];
}
