import { describe, expect, it } from "vitest";
import { ClosedItems } from "./closed_items";
import { fake_vask } from "./test_context";
import { mount_dock_widgets } from "./dock_widgets";
import { outlook, rain_message, read_weather, retry_after } from "./weather";
import { mount_status_items } from "./status_items";
import { mount_weather, sky_word } from "./weather_view";
import { temp_text, wind_text } from "./weather_words";

const hour = (time: string, f: Record<string, unknown> = {}) => ({ time, temp: 10, rain: 0, icon: "cloud", ...f });
const reply = (f: Record<string, unknown> = {}) => ({
  city: "Porto",
  timezone: null,
  temp: 20.4,
  icon: "cloud",
  words: "Overcast",
  high: 22,
  low: 14,
  sunrise: "07:50",
  sunset: "17:10",
  hourly: [],
  feels: 19,
  wind: null,
  humidity: 70,
  uv: 1,
  rain: 0,
  day: [hour("2026-12-14T14:00"), hour("2026-12-14T15:00"), hour("2026-12-14T16:00")],
  sunrises: [],
  sunsets: [],
  ...f,
});

describe("weather in the vask", () => {
  it("shows 20.4 as 69° in imperial units and a missing wind as –", () => {
    expect(temp_text(20.4, true)).toBe("69°");
    expect(temp_text(20.4, false)).toBe("20°");
    expect([temp_text(null, false), wind_text(undefined, true)]).toEqual(["–", "–"]);
  });

  it.each([
    ["25 minutes ahead", 25, "Rain in 25 min."],
    ["40 minutes ahead", 40, null],
  ])("a 60 %% rain step %s", (_, ahead, text) => {
    const day = [
      hour("2026-12-14T14:00"),
      hour(`2026-12-14T14:${String(ahead + 10).padStart(2, "0")}`, { rain: 60 }),
      hour("2026-12-14T16:00"),
    ];
    const w = read_weather(reply({ day }))!;
    const at = new Date(2026, 11, 14, 14, 10); // the first step plus 10 minutes
    const m = rain_message(outlook(w, at), "2026-12-14", 0);
    expect(m?.text ?? null).toBe(text);
    if (m) expect(m.until).toBe(ahead * 60_000);
  });

  it.each([
    [
      "a storm now, dry in 50 minutes",
      [hour("2026-12-14T14:00", { icon: "storm" }), hour("2026-12-14T15:00")],
      { kind: "stops", minutes: 50 },
    ],
    [
      "snow from 17:00",
      [hour("2026-12-14T14:00"), hour("2026-12-14T17:00", { icon: "snow" })],
      { kind: "from", what: "snow" },
    ],
    [
      "rain all day",
      [hour("2026-12-14T14:00", { rain: 80 }), hour("2026-12-14T15:00", { rain: 90 })],
      { kind: "allday" },
    ],
    ["clear tonight", [hour("2026-12-14T14:00"), hour("2026-12-14T21:00", { icon: "sun" })], { kind: "clear" }],
  ])("outlook: %s", (_, day, out) => {
    expect(outlook(read_weather(reply({ day }))!, new Date(2026, 11, 14, 14, 10))).toMatchObject(out);
  });

  function weather(answers: Record<string, unknown>) {
    const v = fake_vask({ config: { topWidgets: [{ id: "weather", size: "compact" }] } });
    for (const [k, a] of Object.entries(answers)) v.answer(k, a);
    const strip = document.createElement("div");
    const items = new ClosedItems(strip);
    items.apply(v.config);
    const dock = mount_dock_widgets(v.ctx);
    const w = mount_weather(v.ctx, { button: null, dock }, items, () => new Date(2026, 11, 14, 21, 0));
    w.on_config?.(v.config);
    return { v, w, strip };
  }
  const reads = (v: ReturnType<typeof fake_vask>) => v.names().filter((n) => n === "weather").length;

  it("retries offline after 60 s, 300 s, then every 900 s, and never after an unknown city", async () => {
    const { v } = weather({ weather: new Error("offline"), status_flag: { line: "You are offline." } });
    await v.settle();
    const gaps: number[] = [];
    for (let i = 0; i < 2; i++) {
      const before = reads(v);
      let s = 0;
      while (reads(v) === before) {
        await v.advance(1000);
        s += 1;
      }
      gaps.push(s);
    }
    expect(gaps).toEqual([60, 300]);
    expect([3, 4, 9].map((n) => retry_after(n, "offline"))).toEqual([900, 900, 900]);
    expect(v.calls).toContainEqual(["status_flag", { code: "weather", detail: "offline" }]);

    const city = weather({ weather: new Error("city:Atlantis") });
    await city.v.advance(1000 * 1000);
    expect(reads(city.v)).toBe(1);
    expect(city.v.calls).toContainEqual(["log", { msg: "weather: city not found" }]);
    expect(city.v.calls).toContainEqual(["status_flag", { code: "weather", detail: "city:Atlantis" }]);
  });

  it("shows the moon after sunset, clears the notice on success and asks air quality once in 30 minutes", async () => {
    const { v, w, strip } = weather({
      weather: reply({ icon: "sun", hourly: [hour("2026-12-14T21:00", { icon: "sun" })] }),
      air_quality: { eu: 30, us: 60 },
    });
    await v.settle();
    expect(strip.querySelector(".t-weather")?.textContent).toBe("20°");
    expect(strip.querySelector<HTMLElement>(".t-weather")?.dataset.glyph).toBe("moon");
    expect(v.calls).toContainEqual(["status_clear", { code: "weather" }]);
    const body = document.createElement("div");
    document.body.append(body);
    w.open_card(body);
    await v.settle();
    await v.advance(29 * 60_000);
    w.open_card(body);
    await v.settle();
    expect(v.names().filter((n) => n === "air_quality")).toHaveLength(1);
    expect(body.textContent).toContain("Air quality30Fair");
    expect(body.textContent).toContain("Wind–");
    body.remove();
  });

  it("tells the dock the weather it read", async () => {
    const { v } = weather({ weather: reply(), weather_units: "imperial" });
    await v.settle();
    expect(v.sent.at(-1)).toEqual([
      "bar",
      "widgets",
      { wx: { icon: reply().icon, temp: reply().temp, words: reply().words, city: reply().city, units: "imperial" } },
    ]);
  });

  it("reads a malformed reply as a failure", async () => {
    const { v } = weather({ weather: { temp: "warm" } });
    await v.settle();
    expect(v.calls).toContainEqual(["status_flag", { code: "weather", detail: "shape" }]);
  });

  it("a second window never reads: it asks the main one, which sends its reading to every window", async () => {
    const config = { topWidgets: [{ id: "weather", size: "compact" }] };
    const main = fake_vask({ config });
    main.answer("weather", reply());
    const other = fake_vask({ config, main: false });
    const mount = (v: typeof main) => {
      const strip = document.createElement("div");
      const items = new ClosedItems(strip);
      items.apply(config);
      const bus = (name: string, payload: unknown) => [main, other].forEach((x) => x.emit(name, payload));
      mount_weather(v.ctx, { button: null, broadcast: bus }, items, () => new Date(2026, 11, 14, 12, 0)).on_config?.(
        config,
      );
      return strip;
    };
    mount(main);
    await main.settle();
    // The second window starts after the main one read: it says hello and gets the reading.
    const strip = mount(other);
    expect(other.sent).toEqual([["top", "top-hello", null]]);
    main.emit("top-hello", null);
    expect(strip.querySelector(".t-weather")?.textContent).toBe("20°");
    // A pull makes the main window read now.
    main.emit("top-pull", "wx");
    await main.settle();
    expect(reads(main)).toBe(2);
    expect(reads(other)).toBe(0);
  });

  function with_button(answers: Record<string, unknown>, config: Record<string, unknown> = {}) {
    document.body.replaceChildren();
    const v = fake_vask({ config: { topWidgets: [{ id: "weather", size: "compact" }], ...config } });
    for (const [k, a] of Object.entries(answers)) v.answer(k, a);
    const acts = document.createElement("div");
    const button = document.createElement("button");
    acts.append(button);
    const hd = document.createElement("div");
    document.body.append(hd, acts);
    const status = mount_status_items(hd, () => {});
    const strip = document.createElement("div");
    const items = new ClosedItems(strip);
    items.apply(v.config);
    let closed = 0;
    const w = mount_weather(
      v.ctx,
      { button, status, close_card: () => void closed++ },
      items,
      () => new Date(2026, 11, 14, 12, 0),
    );
    w.on_config?.(v.config);
    const field = () => acts.querySelector<HTMLInputElement>("input.city")!;
    return { v, w, button, field, strip, status, closed: () => closed };
  }
  const key = (e: EventTarget, k: string, init: KeyboardEventInit = {}) =>
    e.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));

  it("a right-click opens the city field in the button's place; Enter saves, Escape and leaving cancel", async () => {
    const { v, button, field } = with_button({ weather: reply(), weather_city: "Porto" });
    await v.settle();
    button.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await v.settle();
    expect(v.names().slice(-2)).toEqual(["weather_city", "focus_top"]);
    expect([field().hidden, button.style.visibility, field().value]).toEqual([false, "hidden", "Porto"]);
    expect(document.activeElement).toBe(field());
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, 5]);
    // Enter while composing belongs to the composition.
    key(field(), "Enter", { isComposing: true });
    expect(field().hidden).toBe(false);
    field().value = "  Lisbon, Portugal ";
    key(field(), "Enter");
    expect(v.calls.at(-1)).toEqual(["set_weather_city", { city: "Lisbon, Portugal" }]);
    expect([field().hidden, button.style.visibility]).toEqual([true, ""]);

    let vask_escapes = 0;
    const vask = (e: KeyboardEvent) => void (e.key === "Escape" && vask_escapes++);
    document.addEventListener("keydown", vask);
    for (const leave of [() => key(field(), "Escape"), () => field().blur(), () => key(field(), "Enter")]) {
      button.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
      await v.settle();
      field().value = "   ";
      leave();
      expect([field().hidden, button.style.visibility]).toEqual([true, ""]);
    }
    document.removeEventListener("keydown", vask);
    expect(vask_escapes).toBe(0);
    expect(v.names().filter((n) => n === "set_weather_city")).toHaveLength(1);
  });

  it("a stale card offers Change city, which closes the card and opens the field", async () => {
    let fail = false;
    const { v, w, field, closed } = with_button({
      weather: () => (fail ? new Error("offline") : reply()),
      status_flag: { line: "You are offline." },
      weather_city: "Porto",
    });
    await v.settle();
    fail = true;
    v.emit("wx-city", "");
    await v.settle();
    const body = document.createElement("div");
    document.body.append(body);
    w.open_card(body);
    expect(body.querySelector(".wxstale")?.textContent).toMatch(/^Updated .*\. You are offline\.Try againChange city$/);
    body.querySelector<HTMLElement>(".wxcity-change")!.click();
    await v.settle();
    expect(closed()).toBe(1);
    expect(field().hidden).toBe(false);
    expect(document.activeElement).toBe(field());
  });

  it.each([
    ["strip", "20°", "Overcast", null],
    ["word", "Cloudy20°", "Overcast", null],
    ["disc", "", "Overcast, 20°", "Overcast, 20°"],
  ])("the closed item's %s look", async (look, text, tip, label) => {
    const { v, strip } = with_button({ weather: reply() }, { tabLooks: { weather: look } });
    await v.settle();
    const item = strip.querySelector<HTMLElement>(".t-weather")!;
    expect([item.textContent, item.title, item.getAttribute("aria-label")]).toEqual([text, tip, label]);
    expect(item.hidden).toBe(false);
  });

  it("says the words of every symbol", () => {
    expect(["sun", "moon", "cloud", "fog", "rain", "snow", "storm", "hail"].map(sky_word)).toEqual([
      "Clear",
      "Clear",
      "Cloudy",
      "Fog",
      "Rain",
      "Snow",
      "Storm",
      "Cloudy",
    ]);
  });

  it("keeps a failure's notice among the status items until the first reading", async () => {
    let fail = true;
    const { v, status } = with_button({
      weather: () => (fail ? new Error("offline") : reply()),
      status_flag: { line: "You are offline." },
    });
    await v.settle();
    const shown = () => [...status.root.querySelectorAll<HTMLElement>(".sbtn")].map((b) => [b.textContent, b.title]);
    expect(shown()).toEqual([["You are offline.", "The weather chip appears when a reading arrives"]]);
    fail = false;
    status.root.querySelector<HTMLElement>(".sbtn")!.click();
    await v.settle();
    expect(shown()).toEqual([]);
  });
});
