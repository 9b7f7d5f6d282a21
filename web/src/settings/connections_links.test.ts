import { describe, expect, it } from "vitest";
import { add_link, fnv1a_code_points, link_host, link_label, remove_link } from "./connections_links";

describe("calendar links", () => {
  it("hashes code points with 32-bit FNV-1a", () => {
    // Reference values of FNV-1a for one-byte texts; a code point past U+FFFF counts once.
    expect(fnv1a_code_points("")).toBe(0x811c9dc5);
    expect(fnv1a_code_points("a")).toBe(0xe40c292c);
    expect(fnv1a_code_points("foobar")).toBe(0xbf9cf968);
    expect(fnv1a_code_points("\u{1F600}")).toBe(Math.imul(0x811c9dc5 ^ 0x1f600, 0x01000193) >>> 0);
  });

  it.each([
    ["https://Calendar.Example.com/a.ics", "calendar.example.com"],
    ["webcal://user@p01-caldav.icloud.com:443/x", "p01-caldav.icloud.com"],
    ["not a link", "link"],
    ["https:///nohost", "link"],
  ])("shows %s by host %s", (link, host) => {
    expect(link_host(link)).toBe(host);
  });

  it("labels a link by host and the last four base-36 digits of the trimmed link's hash", () => {
    const link = "https://calendar.example.com/private/abc.ics";
    const digits = fnv1a_code_points(link).toString(36).slice(-4);
    expect(link_label(`  ${link}\n`)).toBe(`calendar.example.com · ${digits}`);
    expect(link_label(link)).not.toBe(link_label(`${link}x`));
  });

  const same = ["https://cal.example.com/feed.ics"];
  it.each([
    ["webcal://CAL.example.com/feed.ics", same],
    ["webcals://cal.example.com/feed.ics", same],
    ["HTTPS://Cal.Example.com/feed.ics", same],
    ["https://cal.example.com/FEED.ics", ["https://cal.example.com/feed.ics", "https://cal.example.com/FEED.ics"]],
    ["http://cal.example.com/feed.ics", ["https://cal.example.com/feed.ics", "http://cal.example.com/feed.ics"]],
    ["  ", null],
  ])("adding %j to a listed https link", (link, after) => {
    expect(add_link(["https://cal.example.com/feed.ics"], link)).toEqual(after);
  });

  it("removes the first equal link only", () => {
    expect(remove_link(["a", "b", "a"], "a")).toEqual(["b", "a"]);
    expect(remove_link(["a"], "c")).toEqual(["a"]);
  });
});
