import { describe, expect, it } from "vitest";
import {
  CATEGORIES,
  category_on,
  kind_is_on,
  kinds_on,
  master_on,
  read_switches,
  set_app,
  set_category,
  set_kind,
  set_master,
  type MessageSwitches,
} from "./message_switches";

const fresh = (): MessageSwitches => read_switches({});
const shown = (s: MessageSwitches) =>
  Object.fromEntries(CATEGORIES.flatMap((c) => c.kinds).map((k) => [k, kind_is_on(s, k)]));

describe("message switch defaults", () => {
  it("has every kind on except needs and track, and reads damaged keys as empty", () => {
    const s = read_switches({ closedMsgs: { meet: "no", rain: false }, closedMsgsWas: [1] });
    expect(kind_is_on(s, "needs")).toBe(false);
    expect(kind_is_on(s, "track")).toBe(false);
    expect(kind_is_on(s, "meet")).toBe(true);
    expect(kind_is_on(s, "rain")).toBe(false);
    expect(category_on(s, "weather")).toBe(false);
    expect(s.closedMsgsWas).toEqual({});
    expect(kinds_on(fresh(), "ai")).toBe(6);
  });
});

describe("categories", () => {
  it("restores exactly the remembered kinds after off and on", () => {
    let s = set_kind(fresh(), "aiback", false);
    s = set_kind(s, "needs", true);
    const before = shown(s);
    s = set_category(s, "ai", false);
    expect(category_on(s, "ai")).toBe(false);
    s = set_category(s, "ai", true);
    expect(shown(s)).toEqual(before);
  });

  it("turning off the only kind left in Calendar turns Calendar off, and on again brings that kind back", () => {
    let s = set_kind(fresh(), "meet", false);
    expect(category_on(s, "calendar")).toBe(true);
    s = set_kind(s, "task", false);
    expect(category_on(s, "calendar")).toBe(false);
    expect(s.closedMsgsWas.calendar).toEqual({ meet: false, task: true });
    s = set_category(s, "calendar", true);
    expect([kind_is_on(s, "meet"), kind_is_on(s, "task")]).toEqual([false, true]);
  });

  it("turns on to the defaults when nothing remembered would be on", () => {
    let s = set_kind(set_kind(fresh(), "capture", false), "shelf", false);
    expect(category_on(s, "media")).toBe(false);
    expect(s.closedMsgsWas.media).toEqual({ capture: false, track: false, shelf: true });
    s = { ...s, closedMsgsWas: { media: { capture: false, track: false, shelf: false } } };
    s = set_category(s, "media", true);
    expect([kind_is_on(s, "capture"), kind_is_on(s, "track"), kind_is_on(s, "shelf")]).toEqual([true, false, true]);
  });
});

describe("the master switch", () => {
  it("off and on again restores exactly the previous per-kind choices", () => {
    let s = set_category(fresh(), "weather", false);
    s = set_kind(s, "track", true);
    s = set_kind(s, "dlprog", false);
    const before = shown(s);
    s = set_master(s, false);
    expect(master_on(s)).toBe(false);
    expect(s.closedMsgsWas.all).toEqual(before);
    s = set_master(s, true);
    expect(shown(s)).toEqual(before);
    expect(s.closedMsgsWas).toEqual({ weather: { rain: true } });
  });

  it("forgets what it remembered at any other single change, then turns every category on by its own rule", () => {
    let s = set_kind(fresh(), "download", false);
    s = set_master(s, false);
    s = set_app(s, "mail", false);
    expect(s.closedMsgsWas.all).toBeUndefined();
    s = set_master(s, true);
    expect(kind_is_on(s, "download")).toBe(false);
    expect(kind_is_on(s, "dlprog")).toBe(true);
    expect(kind_is_on(s, "hello")).toBe(true);
    expect(s.closedMsgs["app|mail"]).toBe(false);
  });

  it("with everything already off, turning on brings the defaults", () => {
    let s = fresh();
    for (const c of CATEGORIES) s = set_category(s, c.id, false);
    s = { ...s, closedMsgsWas: {} };
    s = set_master(set_master(s, false), true);
    expect(shown(s)).toEqual(shown(fresh()));
  });
});
