import { describe, expect, it, vi } from "vitest";
import { Channel } from "./bridge";
import { PREVIEW_ALLOWED, call, invoke, preview_call, preview_idle, type PreviewContext } from "./commands";
import { page_mode_of } from "./preview";
import { answer_is_empty, sample_answer } from "./samples";

function context(over: Partial<PreviewContext> = {}) {
  const invoke = vi.fn(async (name: string, args: Record<string, unknown>) => ({ real: name, args }));
  const ctx: PreviewContext = {
    gallery: false,
    s: null,
    host: () => ({ draft: () => ({ style: "glass", off: ["clock"] }), gallery: (s) => ({ topStyle: "paper", s }) }),
    frame_size: () => ({ w: 640, h: 360 }),
    invoke,
    sample: sample_answer,
    ...over,
  };
  return { ctx, invoke };
}

describe("page modes", () => {
  it.each([
    // search, in a frame, preview, gallery, s
    ["?preview", true, true, false, null],
    ["?preview", false, false, false, null],
    ["?a=1&preview=1", true, true, false, null],
    ["?preview-x", true, true, false, null],
    ["?previews", true, false, false, null],
    ["?xpreview", true, false, false, null],
    ["?preview&gallery&s=3", true, true, true, "3"],
    ["?gallery&s=3", true, false, false, "3"],
    ["", true, false, false, null],
  ] as const)("%s (frame %s)", (search, frame, preview, gallery, s) => {
    expect(page_mode_of(search, frame)).toEqual({ preview, gallery, s });
  });
});

describe("call in preview", () => {
  it('answers load_config from the designer: its draft, or the gallery entry of "s"', async () => {
    const { ctx, invoke } = context();
    expect(await preview_call(ctx, "load_config", {})).toEqual({ style: "glass", off: ["clock"] });
    const gallery = context({ gallery: true, s: "4" }).ctx;
    expect(await preview_call(gallery, "load_config", {})).toEqual({ topStyle: "paper", s: "4" });
    for (const host of [
      () => null,
      () => ({}),
      () => ({ draft: () => undefined }),
      () => ({
        draft: () => {
          throw new Error("x");
        },
      }),
    ]) {
      expect(await preview_call(context({ host }).ctx, "load_config", {})).toBeNull();
    }
    expect(invoke).not.toHaveBeenCalled();
  });

  it("gives the page its own copy of the draft", async () => {
    const draft = { off: ["clock"] };
    const { ctx } = context({ host: () => ({ draft: () => draft }) });
    const got = (await preview_call(ctx, "load_config", {})) as { off: string[] };
    got.off.push("media");
    expect(draft.off).toEqual(["clock"]);
  });

  it("answers media commands itself; the gallery plays its sample track", async () => {
    for (const [gallery, title, playing] of [
      [false, "Nothing playing", false],
      [true, "Morning Tide", true],
    ] as const) {
      const { ctx, invoke } = context({ gallery });
      expect(await preview_call(ctx, "media_state", {})).toMatchObject({ title, playing });
      expect(await preview_call(ctx, "media_last", {})).toBeNull();
      await expect(preview_call(ctx, "media_art", {})).rejects.toBe("no cover");
      await expect(preview_call(ctx, "media_last_art", {})).rejects.toBe("no cover");
      expect(invoke).not.toHaveBeenCalled();
    }
  });

  it("lets read-only commands through and answers everything else with null", async () => {
    const { ctx, invoke } = context();
    expect(await preview_call(ctx, "log", { msg: "bar: x" })).toEqual({ real: "log", args: { msg: "bar: x" } });
    expect(await preview_call(ctx, "icon", { path: "a" })).toEqual({ real: "icon", args: { path: "a" } });
    for (const name of ["set_hit", "save_config", "launch", "quit", "place", "no_such_command"]) {
      expect(await preview_call(ctx, name, {})).toBeNull();
    }
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["log", "icon"]);
    expect(PREVIEW_ALLOWED.size).toBe(52);
  });

  it("shows the wallpaper as if the window filled the frame", async () => {
    const { ctx } = context({ invoke: async () => ({ key: "k", url: "data:,", x: -100, y: -1036, w: 1920, h: 1080 }) });
    expect(await preview_call(ctx, "wallpaper", { have: "" })).toEqual({
      key: "k",
      url: "data:,",
      x: 0,
      y: 0,
      w: 640,
      h: 360,
    });
    expect(await preview_call(context({ invoke: async () => null }).ctx, "wallpaper", { have: "" })).toBeNull();
  });

  it("answers AI usage with samples in any preview, and everything with samples in the gallery", async () => {
    const { ctx, invoke } = context();
    const usage = preview_call(ctx, "ai_usage", {});
    expect(preview_idle()).toBe(false);
    expect(await usage).toEqual(
      expect.arrayContaining([expect.objectContaining({ service: "Claude", limits: expect.any(Array) })]),
    );
    expect(preview_idle()).toBe(true);
    expect(await preview_call(ctx, "ai_settings", {})).toEqual({ claude: true, codex: true });
    expect(await preview_call(ctx, "battery", {})).toEqual({ real: "battery", args: {} });

    const gallery = context({ gallery: true });
    expect(await preview_call(gallery.ctx, "battery", {})).toEqual({
      percent: expect.any(Number),
      charging: expect.any(Boolean),
    });
    expect(await preview_call(gallery.ctx, "windows_list", {})).toEqual({ windows: [], active: 0 });
    expect(await preview_call(gallery.ctx, "wallpaper", { have: "" })).toBeNull();
    expect(await preview_call(gallery.ctx, "log", { msg: "x" })).toBeNull();
    expect(gallery.invoke).not.toHaveBeenCalled();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["battery"]);
  });

  it("reports busy while a slow sample is made, and idle again when it fails", async () => {
    let finish: (v: unknown) => void = () => {};
    const { ctx } = context({ gallery: true, sample: () => new Promise((r) => (finish = r)) });
    const p = preview_call(ctx, "weather", {});
    await Promise.resolve();
    expect(preview_idle()).toBe(false);
    finish({ city: "x" });
    expect(await p).toEqual({ city: "x" });
    expect(preview_idle()).toBe(true);
    const broken = context({
      gallery: true,
      sample: () => {
        throw new Error("bad sample");
      },
    }).ctx;
    await expect(preview_call(broken, "weather", {})).rejects.toThrow("bad sample");
    expect(preview_idle()).toBe(true);
  });
});

describe("samples", () => {
  it("are shaped like the real answers; the stores answer JSON text", () => {
    for (const name of ["note_load", "alarms_load", "tasks_load"]) {
      const text = sample_answer(name);
      expect(typeof text).toBe("string");
      expect(() => JSON.parse(text as string)).not.toThrow();
      expect(answer_is_empty(name, text)).toBe(false);
    }
    expect(answer_is_empty("tasks_load", "[]")).toBe(true);
    expect(answer_is_empty("note_load", '{"text":"","at":0}')).toBe(true);
    expect(answer_is_empty("agents_state", [])).toBe(true);
    expect(answer_is_empty("agents_state", sample_answer("agents_state"))).toBe(false);
    expect(sample_answer("open_settings")).toBeNull();
    expect(sample_answer("quick_state")).toBeNull();
  });
});

describe("command names and arguments", () => {
  // These are checked by the type check (tsc over the pages and their tests), which fails when a
  // marked line stops being an error; nothing here runs a command.
  it("follow the native command table", () => {
    const typed_calls = () => {
      void invoke("battery");
      void invoke("open_settings");
      void call("open_settings", { tab: null });
      void invoke("term_open", { on: new Channel<string>(), cols: 80, rows: 24 });
      void invoke("rec_chunk", new Uint8Array([1]));
      const icon: Promise<ArrayBuffer> = invoke("icon", { path: "C:\\a.exe" });
      void icon;
      // @ts-expect-error: no command has this name
      void invoke("no_such_command");
      // @ts-expect-error: `url` is text
      void invoke("open_url", { url: 5 });
      // @ts-expect-error: `url` is required
      void call("open_url", {});
      // @ts-expect-error: `open_url` has no argument `extra`
      void call("open_url", { url: "x", extra: 1 });
      // @ts-expect-error: `rec_chunk` takes a byte body, not named arguments
      void invoke("rec_chunk", { bytes: [1] });
      // @ts-expect-error: `on` is a channel, not its text
      void invoke("term_open", { on: "__CHANNEL__:1", cols: 80, rows: 24 });
    };
    expect(typed_calls).toBeTypeOf("function");
  });
});
