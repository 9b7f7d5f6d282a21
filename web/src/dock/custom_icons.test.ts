// The app key and the check of a chosen picture file.
import { describe, expect, it } from "vitest";
import { app_key, sniff_picture } from "./custom_icons";

function png(w: number, h: number, end = "IEND"): Uint8Array {
  const b = new Uint8Array(45);
  b.set([137, 80, 78, 71, 13, 10, 26, 10]);
  const v = new DataView(b.buffer);
  v.setUint32(16, w);
  v.setUint32(20, h);
  b.set(new TextEncoder().encode(end), b.length - 8);
  return b;
}
const text = (s: string) => new TextEncoder().encode(s.padEnd(16, " "));

describe("custom icons", () => {
  it.each([
    [
      { name: "Term", path: "C:\\T.lnk", exe: "", aumid: "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App" },
      undefined,
      "microsoft.windowsterminal_8wekyb3d8bbwe!app",
    ],
    [
      { name: "Code", path: "C:\\Code.LNK", exe: "C:\\Code.exe", aumid: "Microsoft.VisualStudioCode" },
      undefined,
      "c:\\code.lnk",
    ],
    [{ name: "X", path: "", exe: "C:\\X.exe" }, undefined, "c:\\x.exe"],
    [{ name: "Games", path: "", exe: "" }, "Games", "folder:games"],
  ])("%j has the key %s", (app, folder, key) => expect(app_key(app, folder)).toBe(key));

  it.each([
    ["a PNG", png(64, 64), "image/png"],
    ["a PNG without its end", png(64, 64, "IDAT"), null],
    ["a PNG too wide", png(9000, 10), null],
    ["a JPEG", new Uint8Array([255, 216, 255, 224, 0, 0, 0, 0, 0, 0, 0, 0]), "image/jpeg"],
    ["an ICO", new Uint8Array([0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0]), "image/x-icon"],
    ["a WebP", text("RIFF\0\0\0\0WEBPVP8 "), "image/webp"],
    ["an SVG", text('<?xml?><SVG xmlns="x">'), "image/svg+xml"],
    ["too short", new Uint8Array([137, 80, 78]), null],
    ["text", text("hello, world"), null],
  ])("%s", (_, bytes, type) => expect(sniff_picture(bytes)).toBe(type));
});
