// Occurrences of ICS events in a window, and the records the pages receive.
#include "day/ics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "day/cal_test_support.hpp"
#include "fuzz/ics_property.hpp"

namespace velmoth::day {
namespace {

// The wrapper ends its lines with CRLF and the events inside use a bare line feed, so these texts
// mix both line ends. The events passed in must end with a line break, or END:VCALENDAR would join
// their last line.
std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\n" + events + "END:VCALENDAR\r\n";
}

std::string vevent(const std::string& body) { return "BEGIN:VEVENT\n" + body + "END:VEVENT\n"; }

// Keeps the order of the events, so comparing the lists also checks that occurrences come out in
// the expected order.
std::vector<std::string> starts_of(const std::vector<CalEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(iso(e.start));
  return out;
}

// Binary mode keeps carriage returns as they are in the file. A file that cannot be opened reads
// as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IcsRecurrence, RulesExpandInTheStartsZone) {
  // Each body is expanded over the window between from and to, and the expected starts are written
  // in UTC whatever zone the event is in.
  struct Case {
    std::string name;
    std::string body;
    std::string from, to;
    std::vector<std::string> starts;
  };
  // Used on both sides of the change to summer time: 09:00 in Berlin is 08:00Z up to 30 March 2024
  // and 07:00Z from 31 March.
  const std::string weekly =
      "UID:w\nDTSTART;TZID=Europe/Berlin:20240101T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\n";
  // COUNT counts what the rule yields, including excluded starts and those before the window.
  // Dates the rule passes over use none of it: the 31st three times means January, March and May.
  // A start the rule does not match is not added: Monday 1 January is missing from the weekend
  // rule, and a 20th Monday, sought within a month, leaves nothing at all. An unknown frequency,
  // by contrast, keeps the start. An RDATE equal to the start appears once, and EXDATE removes
  // only what the rule gave.
  const Case cases[] = {
      {"weekly in winter",
       weekly,
       "2024-03-24T23:00:00Z",
       "2024-03-31T22:00:00Z",
       {"2024-03-25T08:00:00Z", "2024-03-27T08:00:00Z"}},
      {"weekly keeps the wall time in summer",
       weekly,
       "2024-03-31T22:00:00Z",
       "2024-04-07T22:00:00Z",
       {"2024-04-01T07:00:00Z", "2024-04-03T07:00:00Z"}},
      {"count counts before the window",
       "UID:c\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;COUNT=3\n",
       "2024-01-02T12:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-03T10:00:00Z"}},
      {"an excluded start still counts",
       "UID:x\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE:20240102T100000Z\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-03T10:00:00Z"}},
      {"an excluded date",
       "UID:x\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;COUNT=3\nEXDATE;VALUE=DATE:20240103\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"}},
      {"until as a date includes that day",
       "UID:u\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;UNTIL=20240102\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"}},
      {"until as an instant includes it",
       "UID:u\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;UNTIL=20240102T100000Z\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"}},
      {"interval 0 and -2 act as 1",
       "UID:i\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;INTERVAL=-2;COUNT=2\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"}},
      {"an unreadable interval is huge",
       "UID:i\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;INTERVAL=abc\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z"}},
      {"an unknown frequency leaves the start",
       "UID:h\nDTSTART:20240101T100000Z\nRRULE:FREQ=HOURLY;COUNT=5\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z"}},
      {"the 31st skips shorter months",
       "UID:m\nDTSTART:20240131T100000Z\nRRULE:FREQ=MONTHLY;COUNT=3\n",
       "2024-01-01T00:00:00Z",
       "2025-01-01T00:00:00Z",
       {"2024-01-31T10:00:00Z", "2024-03-31T10:00:00Z", "2024-05-31T10:00:00Z"}},
      {"last friday",
       "UID:f\nDTSTART:20240126T100000Z\nRRULE:FREQ=MONTHLY;BYDAY=-1FR;BYSETPOS=1;COUNT=3\n",
       "2024-01-01T00:00:00Z",
       "2025-01-01T00:00:00Z",
       {"2024-01-26T10:00:00Z", "2024-02-23T10:00:00Z", "2024-03-29T10:00:00Z"}},
      {"last weekday",
       "UID:l\nDTSTART:20240131T100000Z\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=3\n",
       "2024-01-01T00:00:00Z",
       "2025-01-01T00:00:00Z",
       {"2024-01-31T10:00:00Z", "2024-02-29T10:00:00Z", "2024-03-29T10:00:00Z"}},
      {"second sunday of march",
       "UID:y\nDTSTART:20240310T100000Z\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU;COUNT=2\n",
       "2024-01-01T00:00:00Z",
       "2026-01-01T00:00:00Z",
       {"2024-03-10T10:00:00Z", "2025-03-09T10:00:00Z"}},
      {"an ordinal past the month gives nothing",
       "UID:y\nDTSTART:20240101T100000Z\nRRULE:FREQ=YEARLY;BYDAY=20MO\n",
       "2023-01-01T00:00:00Z",
       "2026-01-01T00:00:00Z",
       {}},
      {"a daily rule filters by weekday",
       "UID:d\nDTSTART:20240101T100000Z\nRRULE:FREQ=DAILY;BYDAY=SA,SU;COUNT=2\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-06T10:00:00Z", "2024-01-07T10:00:00Z"}},
      {"rdates join, exdates do not touch them",
       "UID:r\nDTSTART:20240101T100000Z\nRDATE:20240105T100000Z,20240101T100000Z\nEXDATE:20240105T100000Z\n",
       "2024-01-01T00:00:00Z",
       "2024-02-01T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-05T10:00:00Z"}},
      {"an old rule starts near the window",
       "UID:o\nDTSTART:19000101T100000Z\nRRULE:FREQ=DAILY\n",
       "2024-01-01T00:00:00Z",
       "2024-01-03T00:00:00Z",
       {"2024-01-01T10:00:00Z", "2024-01-02T10:00:00Z"}},
      {"ending exactly at from is out",
       "UID:e\nDTSTART:20240101T090000Z\nDTEND:20240101T100000Z\n",
       "2024-01-01T10:00:00Z",
       "2024-01-02T00:00:00Z",
       {}},
      {"no length starting at from is in",
       "UID:z\nDTSTART:20240101T100000Z\n",
       "2024-01-01T10:00:00Z",
       "2024-01-02T00:00:00Z",
       {"2024-01-01T10:00:00Z"}},
  };
  for (const auto& c : cases) {
    // Berlin is only the local zone here. An event with its own zone or a trailing Z does not
    // depend on it.
    const auto events = parse_ics(calendar(vevent(c.body)), at(c.from), at(c.to), berlin_local());
    EXPECT_EQ(starts_of(events), c.starts) << c.name;
  }
}

// The dock and the vask ask for the same reading at once: its zones are shared by every thread
// expanding it, and a zone learns its changes of offset at its first use.
TEST(IcsRecurrence, ThreadsExpandingOneFreshReadingAtOnceAgree) {
  // Two zones with changes of offset, so the threads meet on the first use of more than one.
  const std::string text =
      calendar(vevent("UID:w\nDTSTART;TZID=Europe/Berlin:20240101T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\n") +
               vevent("UID:n\nDTSTART;TZID=America/New_York:20240105T170000\nRRULE:FREQ=DAILY\n"));
  constexpr int kThreads = 8;
  // The first use of a zone happens once per reading, so a single round would give the threads
  // just one chance to collide.
  for (int round = 0; round < 40; ++round) {
    // Must be built anew in each round and not be expanded before the threads start, or its zones
    // would already know their changes.
    const IcsReading reading(text, berlin_local());
    // Holds each thread until all eight have arrived, so that they expand at nearly the same
    // moment and not one after another.
    std::latch start(kThreads);
    std::vector<std::size_t> counts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::vector<Occurrence> out;
        start.arrive_and_wait();
        // The reading is shared, while the output list belongs to the thread. Each thread writes
        // only its own element of counts, which needs no lock.
        reading.occurrences(at("2024-01-01T00:00:00Z"), at("2026-12-31T00:00:00Z"), "i0", out);
        counts[t] = out.size();
      });
    // Joining comes before the assertions: they leave the function on failure, and destroying a
    // thread that is still joinable ends the program. It also makes the counts complete before
    // they are read.
    for (auto& thread : threads) thread.join();
    // Shows that the threads agree on real work and not on empty lists. The daily event alone
    // gives about 1090 occurrences up to the end of 2026.
    ASSERT_GT(counts[0], 1000u);
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(counts[t], counts[0]) << "round " << round;
  }
}

TEST(IcsRecurrence, OverridesStandInForTheirOccurrence) {
  // RECURRENCE-ID names the occurrence by its original start, and the UID ties it to the series.
  // The override of 2 January replaces 09:00 by 15:00, the cancelled one removes 3 January, and
  // the one for 10 January matches no occurrence of the rule but still appears by itself.
  const std::string text = calendar(
      vevent("UID:s\nSUMMARY:Standup\nDTSTART:20240101T090000Z\nDURATION:PT15M\nRRULE:FREQ=DAILY;COUNT=4\n") +
      vevent("UID:s\nSUMMARY:Moved\nRECURRENCE-ID:20240102T090000Z\nDTSTART:20240102T150000Z\n") +
      vevent("UID:s\nSTATUS:CANCELLED\nRECURRENCE-ID:20240103T090000Z\nDTSTART:20240103T090000Z\n") +
      vevent("UID:s\nSUMMARY:Extra\nRECURRENCE-ID:20240110T090000Z\nDTSTART:20240110T090000Z\n"));
  const auto events = parse_ics(text, at("2024-01-01T00:00:00Z"), at("2024-02-01T00:00:00Z"), berlin_local());
  std::vector<std::string> seen;
  // Start and title go into one string, so a replaced occurrence that kept the wrong title would
  // show up too.
  for (const auto& e : events) seen.push_back(iso(e.start) + " " + e.title);
  const std::vector<std::string> expected = {"2024-01-01T09:00:00Z Standup", "2024-01-02T15:00:00Z Moved",
                                             "2024-01-04T09:00:00Z Standup", "2024-01-10T09:00:00Z Extra"};
  EXPECT_EQ(seen, expected);
  // The 15 minutes of DURATION, in seconds.
  EXPECT_EQ(events[0].end - events[0].start, 900);
}

TEST(IcsRecurrence, AllDayEventsEndAtLocalMidnight) {
  // The end date is exclusive: an event to 1 April ends as that day begins. The second event has a
  // plain date without VALUE=DATE and is still all-day. The third has neither end nor duration and
  // gets one day.
  const std::string text =
      calendar(vevent("UID:a\nDTSTART;VALUE=DATE:20240330\nDTEND;VALUE=DATE:20240401\n") +
               vevent("UID:b\nDTSTART:20240405\nDURATION:PT25H\n") + vevent("UID:c\nDTSTART:20240410\n"));
  const auto events = parse_ics(text, at("2024-03-01T00:00:00Z"), at("2024-05-01T00:00:00Z"), berlin_local());
  ASSERT_EQ(events.size(), 3u);
  // Across the change to summer time: 47 hours.
  EXPECT_EQ(iso(events[0].start), "2024-03-29T23:00:00Z");
  EXPECT_EQ(iso(events[0].end), "2024-03-31T22:00:00Z");
  EXPECT_TRUE(events[0].all_day);
  // 25 hours from 5 April reach into a second day, so the end is the midnight that opens 7 April,
  // 22:00Z the evening before.
  EXPECT_EQ(iso(events[1].end), "2024-04-06T22:00:00Z");  // a started day counts whole
  EXPECT_EQ(iso(events[2].end), "2024-04-10T22:00:00Z");
}

TEST(IcsRecords, PlaceTitleAndUrl) {
  // Longer than the 80 characters a place may have, the ellipsis included.
  const std::string long_place(85, 'p');
  struct Case {
    std::string lines;
    std::string place;
    std::optional<std::string> url;
  };
  // A long place is cut to 79 characters plus the ellipsis. Blanks left at the cut are dropped as
  // well, which is why the second case keeps only 78. A place that is nothing but a meeting link
  // becomes empty, and a URL without a scheme is not passed on.
  const Case cases[] = {
      {"LOCATION:" + long_place + "\n", std::string(79, 'p') + "\u2026", std::nullopt},
      {"LOCATION:" + std::string(78, 'p') + "  qqqq\n", std::string(78, 'p') + "\u2026", std::nullopt},
      {"LOCATION:HTTPS://meet.google.com/abc-defg-hij\n", "", std::nullopt},
      {"LOCATION:  Room 4 \nURL:https://example.org/e/1\n", "Room 4", "https://example.org/e/1"},
      {"URL:example.org/e/1\n", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The window runs from 1970 to 2030, so only the record matters here and not the range.
    const auto events = parse_ics(calendar(vevent("UID:p\nDTSTART:20240101T100000Z\n" + c.lines)), 0,
                                  at("2030-01-01T00:00:00Z"), berlin_local());
    ASSERT_EQ(events.size(), 1u) << c.lines;
    EXPECT_EQ(events[0].place, c.place) << c.lines;
    EXPECT_EQ(events[0].url, c.url) << c.lines;
  }
}

TEST(IcsRecords, MeetingLinksOnlyOnKnownHosts) {
  // The host has to be a known one or a subdomain of it: us02web.zoom.us counts, while notzoom.us
  // and a longer name that merely begins with zoom.us do not. A user part before the host rules a
  // link out, a port does not. Closing punctuation is cut off. LOCATION goes before the conference
  // property, and the Teams property before the description. Hosts match in any case, but the link
  // keeps its spelling.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"DESCRIPTION:Join at https://meet.google.com/abc-defg-hij.\n", "https://meet.google.com/abc-defg-hij"},
      {"DESCRIPTION:Join <https://us02web.zoom.us/j/123?pwd=x>\n", "https://us02web.zoom.us/j/123?pwd=x"},
      {"DESCRIPTION:https://zoom.us.evil.example/j/1 or http://x/\n", std::nullopt},
      {"DESCRIPTION:https://notzoom.us/j/1\n", std::nullopt},
      {"DESCRIPTION:https://user@meet.google.com/abc\n", std::nullopt},
      {"X-GOOGLE-CONFERENCE:https://conf.example.com/x\n", std::nullopt},
      {"X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.microsoft.com/l/meetup-join/1\n"
       "DESCRIPTION:https://meet.jit.si/room\n",
       "https://teams.microsoft.com/l/meetup-join/1"},
      {"LOCATION:https://Meet.Google.com/loc\nX-GOOGLE-CONFERENCE:https://meet.google.com/conf\n",
       "https://Meet.Google.com/loc"},
      {"DESCRIPTION:httpx://meet.google.com/a then https://meet.goto.com:443/123;\n",
       "https://meet.goto.com:443/123"},
  };
  for (const auto& [lines, join] : cases) {
    const auto events = parse_ics(calendar(vevent("UID:j\nDTSTART:20240101T100000Z\n" + lines)), 0,
                                  at("2030-01-01T00:00:00Z"), berlin_local());
    ASSERT_EQ(events.size(), 1u) << lines;
    EXPECT_EQ(events[0].join, join) << lines;
  }
}

TEST(IcsRecords, PeopleAreNamedCountedAndLeftOut) {
  // The calendar name is an address and marks the calendar's owner, who is then left out of the
  // people although the case differs. Olga is both organizer and attendee and must appear once.
  const std::string text = "BEGIN:VCALENDAR\nX-WR-CALNAME:Me@Example.org\n" +
                           vevent(
                               "UID:p\nDTSTART:20240101T100000Z\n"
                               "ORGANIZER;CN=Olga Organizer:mailto:olga@example.org\n"
                               "ATTENDEE:mailto:OLGA@example.org\n"
                               "ATTENDEE:mailto:me@example.org\n"
                               "ATTENDEE;PARTSTAT=DECLINED;CN=Dan:mailto:dan@example.org\n"
                               "ATTENDEE;CUTYPE=ROOM:mailto:room4@example.org\n"
                               "ATTENDEE:mailto:john.smith@example.org\n"
                               "ATTENDEE:mailto:mary-jane.o@example.org\n"
                               "ATTENDEE:mailto:info.desk@example.org\n"
                               "ATTENDEE;CN=ann.lee@example.org:mailto:ann.lee@example.org\n"
                               "ATTENDEE:mailto:a.b.c.d@example.org\n") +
                           "END:VCALENDAR\n";
  const auto events = parse_ics(text, 0, at("2030-01-01T00:00:00Z"), berlin_local());
  ASSERT_EQ(events.size(), 1u);
  // The organizer comes first. Without a usable name one is formed from the address: john.smith
  // becomes John Smith. A CN that is itself an address counts as no name, which gives Ann Lee.
  const std::vector<std::string> people = {"Olga Organizer", "John Smith", "Ann Lee"};
  EXPECT_EQ(events[0].people, people);
  // The ten entries add up: three named, three counted here, one repeat of Olga, and the owner,
  // Dan and the room left out.
  EXPECT_EQ(events[0].others, 3u);  // mary-jane.o, info.desk, a.b.c.d
}

TEST(IcsRecords, JsonFormAndEventsEndingAfter) {
  CalEvent event;
  event.start = 100;
  event.end = 100;
  event.title = "Tea \"break\"";
  event.join = "https://meet.google.com/x";
  event.people = {"Ann Lee"};
  event.others = 2;
  event.cal = "i0";
  // Compared as text, so the order of the keys is part of the result. Unset optional fields are
  // written as null and not omitted, so each record has the same keys.
  EXPECT_EQ(dump_json(cal_event_json(event)),
            R"({"start":100,"end":100,"title":"Tea \"break\"","url":null,"join":"https://meet.google.com/x",)"
            R"("all_day":false,"place":"","people":["Ann Lee"],"others":2,"cal":"i0","colour":null})");
  // The limit itself still passes: this event ends at 100 and is kept for 99 and 100, but not for
  // 101.
  EXPECT_EQ(events_ending_after({event}, 99).size(), 1u);
  EXPECT_EQ(events_ending_after({event}, 100).size(), 1u);
  EXPECT_EQ(events_ending_after({event}, 101).size(), 0u);
}

TEST(IcsRecords, EventsOfSeveralLinksCarryTheirLinksNumber) {
  // Both links share one text, so the two events can be told apart only by the link number.
  const auto body =
      std::make_shared<const std::string>(calendar(vevent("UID:1\nDTSTART:20240101T100000Z\n")));
  // The first link has no text here. It gives no events but keeps its place in the numbering.
  const std::map<std::string, KeptText> bodies = {{"https://b", body}, {"https://c", body}};
  IcsReadings readings;
  const auto links = readings.for_links({"https://a", "https://b", "https://c"}, bodies, berlin_local());
  const auto events = occurrences_in_range(links, 0, at("2030-01-01T00:00:00Z"));
  ASSERT_EQ(events.size(), 2u);
  // The number is the link's position in the list passed to for_links, counted from zero, and not
  // its position among the links with a text.
  EXPECT_EQ(events[0].cal, "i1");
  EXPECT_EQ(events[1].cal, "i2");
}

// The committed fixture holds the edge cases together; its answer over one month is committed
// too, for the pinned zone data.
TEST(IcsGolden, FixtureAnswersTheCommittedJson) {
  const std::string dir = std::string(VELMOTH_SOURCE_DIR) + "/tests/day/fixtures/";
  // The window covers six whole weeks in Berlin, from Monday 26 February to Monday 8 April 2024.
  // Its edges are 23:00Z and 22:00Z because summer time begins in between.
  const auto events = parse_ics(read_text(dir + "edge_cases.ics"), at("2024-02-25T23:00:00Z"),
                                at("2024-04-07T22:00:00Z"), berlin_local());
  // The committed file ends with a line break that the JSON text does not have.
  EXPECT_EQ(cal_events_json_text(events) + "\n", read_text(dir + "edge_cases.json"));
}

TEST(IcsFuzzSeeds, HoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/ics_seeds")) {
    const std::string text = read_text(entry.path().string());
    // Cutting every seven bytes, starting with the empty text, gives the reader input that stops
    // inside names, values and open components. The property check reports a failure as text, so
    // an empty string means that all held.
    for (std::size_t cut = 0; cut <= text.size(); cut += 7)
      EXPECT_EQ(fuzz::ics_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path() << " " << cut;
    ++files;
  }
  // Without this the test would pass on an empty folder, having checked nothing.
  EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace velmoth::day
