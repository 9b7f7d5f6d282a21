import { describe, expect, it } from "vitest";
import {
  BUDGET_ERROR,
  mask_emails,
  parse_budget,
  parse_minutes,
  read_pomo,
  split_trading_paste,
  trading_key_to_send,
} from "./connections_text";

describe("mask_emails", () => {
  it.each([
    ["Signed in as jane.doe@example.com", "Signed in as j*******@example.com"],
    ["ab@x.io", "a***@x.io"],
    ["a@x.io and bob@y.org", "a***@x.io and b***@y.org"],
    ["no address here", "no address here"],
    ["On this PC: Max Mustermann (max@mail.de)", "On this PC: Max Mustermann (m***@mail.de)"],
  ])("%s", (text, masked) => {
    expect(mask_emails(text)).toBe(masked);
  });
});

describe("parse_budget", () => {
  it.each([
    ["", { ok: true, usd: null }],
    ["   ", { ok: true, usd: null }],
    ["$25", { ok: true, usd: 25 }],
    ["12.50", { ok: true, usd: 12.5 }],
    ["999999999.99", { ok: true, usd: 999999999.99 }],
    ["0", { ok: false, error: BUDGET_ERROR }],
    ["$0.00", { ok: false, error: BUDGET_ERROR }],
    ["1000000000", { ok: false, error: BUDGET_ERROR }],
    ["twenty", { ok: false, error: BUDGET_ERROR }],
    ["-5", { ok: false, error: BUDGET_ERROR }],
    ["1e3", { ok: false, error: BUDGET_ERROR }],
    ["$", { ok: false, error: BUDGET_ERROR }],
  ])("%j", (text, result) => {
    expect(parse_budget(text)).toEqual(result);
  });
});

describe("pomodoro minutes", () => {
  it.each([
    ["1", 1],
    ["180", 180],
    [" 25 ", 25],
    ["0", null],
    ["181", null],
    ["2.5", null],
    ["", null],
    ["ten", null],
  ])("%j", (text, minutes) => {
    expect(parse_minutes(text)).toBe(minutes);
  });

  it("reads a damaged stored pair as the defaults, part by part", () => {
    expect(read_pomo(undefined)).toEqual({ work: 25, brk: 5 });
    expect(read_pomo({ work: 50, brk: 0 })).toEqual({ work: 50, brk: 5 });
    expect(read_pomo({ work: "50", brk: 10 })).toEqual({ work: 25, brk: 10 });
  });
});

describe("Trading 212 key", () => {
  it("splits a key and secret pasted in one piece", () => {
    expect(split_trading_paste(" 12ab:xy9 ")).toEqual({ key: "12ab", secret: "xy9" });
    expect(split_trading_paste("12ab")).toBeNull();
    expect(split_trading_paste(":xy9")).toBeNull();
  });

  it.each([
    ["k", "s", false, { ok: true, key: "k:s" }],
    ["k", "", true, { ok: true, key: "k" }],
    ["", "s", true, { ok: true, key: ":s" }],
    ["", "s", false, { ok: false, error: "Paste the API key." }],
    ["", "", true, { ok: false, error: "Paste the API key." }],
  ])("key %j secret %j saved %j", (key, secret, saved, sent) => {
    expect(trading_key_to_send(key, secret, saved)).toEqual(sent);
  });
});
