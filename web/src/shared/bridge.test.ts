import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Channel, PIECES_AHEAD, PIECES_WAIT_MS, PIECE_UNITS, message_joiner, page_bridge } from "./bridge";
import { invoke } from "./commands";
import { emit, emit_to, listen, listen_once } from "./events";

type Sent = { id: number; cmd: string; args?: unknown; bytes?: string };

let sent: Sent[] = [];
const native = () => page_bridge();

beforeEach(() => {
  sent = [];
  (globalThis as Record<string, unknown>).__velmothPost = (text: string) => sent.push(JSON.parse(text) as Sent);
});
afterEach(() => {
  delete (globalThis as Record<string, unknown>).__velmothPost;
});

describe("commands", () => {
  it("matches replies to their calls by id, whatever the order", async () => {
    const a = invoke("battery");
    const b = invoke("weather_city", {});
    const c = invoke("launch", { path: "x" });
    expect(sent.map((m) => m.cmd)).toEqual(["battery", "weather_city", "launch"]);
    const [ma, mb, mc] = sent;
    native().reply(mc!.id, false, "cannot open x");
    native().reply(ma!.id, true, { percent: 50, charging: true });
    native().reply(mb!.id, true, "Oslo");
    await expect(a).resolves.toEqual({ percent: 50, charging: true });
    await expect(b).resolves.toBe("Oslo");
    await expect(c).rejects.toBe("cannot open x");
    expect(new Set(sent.map((m) => m.id)).size).toBe(3);
  });

  it("ignores replies for unknown or settled ids and bad input", async () => {
    const p = invoke("battery");
    const id = sent[0]!.id;
    for (const junk of [undefined, null, "x", id + 1000, -1]) native().reply(junk, true, 1);
    native().reply(id, true, undefined);
    native().reply(id, true, "late");
    await expect(p).resolves.toBeNull();
  });

  it("sends bytes as base64 and receives raw answers as an ArrayBuffer", async () => {
    const chunk = invoke("rec_chunk", new Uint8Array([0, 1, 254, 255]));
    expect(sent[0]).toMatchObject({ cmd: "rec_chunk", bytes: "AAH+/w==" });
    expect(sent[0]).not.toHaveProperty("args");
    native().reply(sent[0]!.id, true, null);
    await chunk;

    const icon = invoke("icon", { path: "C:\\a.exe" });
    native().replyBytes(sent[1]!.id, "iVBORw==");
    const buf = await icon;
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buf)]).toEqual([0x89, 0x50, 0x4e, 0x47]);

    const bad = invoke("icon", { path: "y" });
    native().replyBytes(sent[2]!.id, "***not base64***");
    await expect(bad).rejects.toMatch(/damaged bytes/);
  });

  it("rejects instead of throwing when there is no bridge or the arguments cannot be sent", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke("save_config", { cfg: cyclic })).rejects.toMatch(/cannot be sent/);
    delete (globalThis as Record<string, unknown>).__velmothPost;
    await expect(invoke("battery")).rejects.toMatch(/not available/);
  });
});

describe("long messages", () => {
  let posted: string[] = [];
  beforeEach(() => {
    posted = [];
    (globalThis as Record<string, unknown>).__velmothPost = (text: string) => posted.push(text);
  });
  it("go in pieces, one per task, whole characters each, and what is sent meanwhile follows them", async () => {
    // Surrogate pairs over the pieces' boundaries, in both alignments: no piece may cut one.
    const pairs = "\u{1F600}".repeat(PIECE_UNITS);
    const note = pairs + "é" + pairs;
    const big = invoke("save_config", { cfg: { note } });
    expect(posted).toHaveLength(1); // the first piece at once, the rest in later tasks
    const small = invoke("battery");
    await vi.waitFor(() => expect(posted.at(-1)).toMatch(/"cmd":"battery"/));
    const pieces = posted.slice(0, -1);
    expect(pieces.length).toBeGreaterThan(3);
    expect(pieces.map((p) => p[0]).join("")).toBe("+".repeat(pieces.length - 1) + ".");
    for (const p of pieces) {
      expect(p.length).toBeLessThanOrEqual(PIECE_UNITS + 1);
      expect(p.slice(1)).not.toMatch(/[\uD800-\uDFFF]/u); // a lone half of a pair
    }
    const join = message_joiner();
    const whole = pieces.map(join).filter((t) => t !== null);
    expect(whole).toHaveLength(1);
    const call = JSON.parse(whole[0]!) as Sent;
    expect(call).toMatchObject({ cmd: "save_config", args: { cfg: { note } } });
    const after = JSON.parse(posted.at(-1)!) as Sent;
    expect(after.cmd).toBe("battery");
    native().reply(call.id, true, null);
    native().reply(after.id, true, 1);
    await expect(big).resolves.toBeNull();
    await expect(small).resolves.toBe(1);
  });

  it("reject their call when the binding refuses a piece", async () => {
    const big = invoke("save_config", { cfg: "y".repeat(3 * PIECE_UNITS) });
    (globalThis as Record<string, unknown>).__velmothPost = () => {
      throw new Error("gone");
    };
    await expect(big).rejects.toMatch(/refused the call: Error: gone/);
  });

  it("keep at most PIECES_AHEAD pieces ahead of a host that says what it read, and go on when it falls silent", async () => {
    const settle = () => new Promise((r) => setTimeout(r, 30));
    // Said once, before any long text: from then on the page waits for the word.
    native().piecesRead(1);
    const text = "z".repeat((PIECES_AHEAD + 4) * PIECE_UNITS);
    const big = invoke("save_config", { cfg: text });
    await vi.waitFor(() => expect(posted).toHaveLength(PIECES_AHEAD));
    await settle();
    expect(posted).toHaveLength(PIECES_AHEAD);
    native().piecesRead(2);
    await vi.waitFor(() => expect(posted).toHaveLength(PIECES_AHEAD + 2), { interval: 1 });
    // Silent from here: the rest goes after a wait.
    const silent = performance.now();
    await settle();
    expect(posted).toHaveLength(PIECES_AHEAD + 2);
    await vi.waitFor(() => expect(posted.at(-1)?.[0]).toBe("."), { timeout: 5 * PIECES_WAIT_MS, interval: 1 });
    expect(performance.now() - silent).toBeGreaterThanOrEqual(PIECES_WAIT_MS - 20);
    const join = message_joiner();
    const whole = posted.map(join).filter((t) => t !== null);
    expect(whole).toHaveLength(1);
    const call = JSON.parse(whole[0]!) as Sent;
    expect(call).toMatchObject({ cmd: "save_config", args: { cfg: text } });
    native().reply(call.id, true, null);
    await expect(big).resolves.toBeNull();
  });

  it("are joined by whoever takes the posts in the host's place", () => {
    const cases: Array<[string[], Array<string | null>]> = [
      [['{"id":1}'], ['{"id":1}']],
      [
        ["+ab", "+c", ".d"],
        [null, null, "abcd"],
      ],
      [
        [".lost", '{"id":2}'],
        [null, '{"id":2}'],
      ],
      [
        ["+ab", '{"id":3}', ".c"],
        [null, '{"id":3}', null],
      ],
    ];
    for (const [texts, expected] of cases) {
      const join = message_joiner();
      expect(texts.map(join)).toEqual(expected);
    }
  });
});

describe("events", () => {
  it('delivers by the listener rule: all-window events to everyone, labelled ones to "any" and that label', async () => {
    const got: string[] = [];
    const stops = await Promise.all([
      listen("kb-focus", (e) => got.push(`any:${String(e.payload)}`)),
      listen("kb-focus", (e) => got.push(`bar:${String(e.payload)}`), { target: "bar" }),
      listen("kb-focus", (e) => got.push(`top:${String(e.payload)}`), { target: { label: "top" } }),
    ]);
    native().event("kb-focus", 1, "top");
    native().event("kb-focus", 2, "bar-2");
    native().event("kb-focus", 3, null);
    native().event("other", 4, null);
    expect(got).toEqual(["any:1", "top:1", "any:2", "any:3", "bar:3", "top:3"]);
    stops.forEach((s) => s());
    native().event("kb-focus", 5, null);
    expect(got).toHaveLength(6);
  });

  it("hands each handler {event, id, payload}; listen_once stops after the first", async () => {
    const seen: unknown[] = [];
    await listen_once("wallpaper", (e) => seen.push(e));
    native().event("wallpaper", undefined, undefined);
    native().event("wallpaper", null, null);
    expect(seen).toEqual([{ event: "wallpaper", id: expect.any(Number), payload: null }]);
  });

  it("keeps delivering when a handler throws", async () => {
    vi.useFakeTimers();
    try {
      const got: number[] = [];
      const a = await listen("tick", () => {
        throw new Error("page bug");
      });
      const b = await listen<number>("tick", (e) => got.push(e.payload));
      native().event("tick", 7, null);
      expect(got).toEqual([7]);
      expect(() => vi.runAllTimers()).toThrow("page bug");
      a();
      b();
    } finally {
      vi.useRealTimers();
    }
  });

  it("tells the host the names it listens for, before its next message and whenever the set changes", async () => {
    const names = () => sent.filter((m) => m.cmd === "__listening").map((m) => (m.args as { names: string[] }).names);
    const first = listen("media", () => {});
    const state = invoke("media_state");
    expect(sent.map((m) => m.cmd)).toEqual(["__listening", "media_state"]);
    expect(names()[0]).toContain("media");
    sent.forEach((m) => native().reply(m.id, true, null));
    await state;

    const second = await listen("media", () => {}); // a name already said: nothing new
    second();
    await Promise.resolve();
    expect(sent).toHaveLength(2);

    (await first)(); // the last listener of the name: said at the end of the task
    await Promise.resolve();
    expect(names()).toHaveLength(2);
    expect(names()[1]).not.toContain("media");
  });

  it("sends page events through the host with their target; refuses bad names", async () => {
    const done = emit("sysdark", true);
    const to = emit_to("top", "launch-failed", "Notes");
    expect(sent).toEqual([
      { id: expect.any(Number), cmd: "__emit", args: { event: "sysdark", target: null, payload: true } },
      { id: expect.any(Number), cmd: "__emit", args: { event: "launch-failed", target: "top", payload: "Notes" } },
    ]);
    sent.forEach((m) => native().reply(m.id, true, null));
    await Promise.all([done, to]);
    for (const bad of ["", "a b", "a.b"]) {
      await expect(emit(bad)).rejects.toMatch(/invalid event name/);
      await expect(listen(bad, () => {})).rejects.toMatch(/invalid event name/);
    }
    const wide = emit("Ünïcode-名前/x:y_z");
    expect(sent).toHaveLength(3);
    native().reply(sent[2]!.id, true, null);
    await wide;
  });
});

describe("channels", () => {
  it("hands messages on in index order, holding early ones, and closes at the end marker", () => {
    const got: unknown[] = [];
    const ch = new Channel<string>((m) => got.push(m));
    let ended = 0;
    ch.onend = () => ended++;
    expect(JSON.stringify({ on: ch })).toBe(`{"on":"__CHANNEL__:${ch.id}"}`);
    native().channel(ch.id, 2, "c");
    native().channelEnd(ch.id, 4);
    native().channel(ch.id, 1, "b");
    expect(got).toEqual([]);
    native().channel(ch.id, 0, "a");
    expect(got).toEqual(["a", "b", "c"]);
    native().channel(ch.id, 1, "dup");
    native().channel(ch.id, 3, "d");
    expect(got).toEqual(["a", "b", "c", "d"]);
    expect(ended).toBe(1);
    expect(ch.closed).toBe(true);
    native().channel(ch.id, 5, "after end");
    expect(got).toHaveLength(4);
  });

  it("ignores bad indexes and unknown channels", () => {
    const got: unknown[] = [];
    const ch = new Channel((m) => got.push(m));
    for (const bad of [-1, 0.5, "0", null, Number.NaN]) native().channel(ch.id, bad, "x");
    native().channel(ch.id + 100, 0, "x");
    native().channel(ch.id, 0, "ok");
    expect(got).toEqual(["ok"]);
  });
});
