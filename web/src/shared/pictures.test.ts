import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INLINE_PICTURE_BYTES, cached_picture, forget_picture, png_address } from "./pictures";

function png(...bytes: number[]): ArrayBuffer {
  return new Uint8Array([0x89, 0x50, 0x4e, 0x47, ...bytes]).buffer;
}

/** A picture too large to be written into its address, ending with `bytes`. */
function large(...bytes: number[]): ArrayBuffer {
  const out = new Uint8Array(INLINE_PICTURE_BYTES + 1);
  out.set([0x89, 0x50, 0x4e, 0x47]);
  out.set(bytes, out.length - bytes.length);
  return out.buffer;
}

describe("pictures", () => {
  let made: string[];
  let revoked: string[];
  beforeEach(() => {
    made = [];
    revoked = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
      const url = `blob:picture-${made.length}`;
      made.push(url);
      return url;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((url: string) => void revoked.push(url));
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["no bytes", new ArrayBuffer(0)],
    ["not bytes", "iVBORw0KGgo="],
    ["more than 4 MiB", new ArrayBuffer((4 << 20) + 1)],
  ])("has no address for %s", (_, bytes) => {
    expect(png_address(bytes)).toBeNull();
    expect(made).toEqual([]);
  });

  it("gives a thousand windows with one program's picture one address, freed when the last window goes", async () => {
    const urls = await Promise.all(
      Array.from({ length: 1000 }, (_, i) => cached_picture(`w:t${i}`, () => Promise.resolve(large(1, 2, 3)))),
    );
    expect(new Set(urls).size).toBe(1);
    expect(made).toHaveLength(1);
    for (let i = 0; i < 999; i++) forget_picture(`w:t${i}`);
    await Promise.resolve();
    await Promise.resolve();
    expect(revoked).toEqual([]);
    forget_picture("w:t999");
    await Promise.resolve();
    await Promise.resolve();
    expect(revoked).toEqual([urls[0]]);
  });

  it("keeps different pictures apart, even of one length", async () => {
    const a = await cached_picture("w:a", () => Promise.resolve(large(1, 2, 3)));
    const b = await cached_picture("w:b", () => Promise.resolve(large(1, 2, 4)));
    expect(a).not.toBe(b);
    forget_picture("w:a");
    await Promise.resolve();
    await Promise.resolve();
    expect(revoked).toEqual([a]);
    forget_picture("w:b");
  });

  it("writes a small picture into its address, without the browser", async () => {
    const a = await cached_picture("w:s1", () => Promise.resolve(png(1, 2, 3)));
    const b = await cached_picture("w:s2", () => Promise.resolve(png(1, 2, 3)));
    const c = await cached_picture("w:s3", () => Promise.resolve(png(1, 2, 4)));
    expect(a).toBe("data:image/png;base64,iVBORwECAw==");
    expect([b, c === a]).toEqual([a, false]);
    expect(png_address(new Uint8Array(INLINE_PICTURE_BYTES).fill(0x41).buffer)).toBe(
      "data:image/png;base64," + btoa("A".repeat(INLINE_PICTURE_BYTES)),
    );
    for (const key of ["w:s1", "w:s2", "w:s3"]) forget_picture(key);
    await Promise.resolve();
    await Promise.resolve();
    expect([made, revoked]).toEqual([[], []]);
  });
});
