// Reading ICS texts: content lines and values, dates in their zones, zone definitions, events.
#include "day/ics_reader.hpp"

#include <gtest/gtest.h>

#include "day/cal_test_support.hpp"

namespace velmoth::day {
namespace {

// Unfolding removes the line break together with exactly one blank or tab after it, so "one" and "
// two" join as "onetwo". Of two blanks the second survives: " lead" followed by "  more" gives "
// lead more".
TEST(IcsValues, LinesUnfoldAtABlankOrATab) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"A:1\r\nB:2\r\n", {"A:1", "B:2"}},
      {"DESCRIPTION:one\r\n two\r\n\tthree\nX:y", {"DESCRIPTION:onetwothree", "X:y"}},
      {" lead\n  more", {" lead more"}},   // a first piece keeps its blank
      {"A\n\nB\r\r\n", {"A", "", "B\r"}},  // one carriage return dropped, empty lines kept
      {"", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(unfold_lines(text), lines) << text;
}

// The parser stores the name and parameter names in capitals, strips the quotes around parameter
// values and drops a parameter without an equals sign, here "bare". The colon in "b:c" is quoted
// and splits nothing. The first one outside quotes does, so the value keeps its own later colon.
TEST(IcsValues, ContentLinesSplitAtTheFirstColonOutsideQuotes) {
  const auto line =
      parse_content_line(R"(dtStart;tzid="Europe/Berlin";x-a="b:c";bare;VALUE=DATE-TIME:20240101T0900:00)");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->name, "DTSTART");
  const std::vector<std::pair<std::string, std::string>> params = {
      {"TZID", "Europe/Berlin"}, {"X-A", "b:c"}, {"VALUE", "DATE-TIME"}};
  EXPECT_EQ(line->params, params);
  EXPECT_EQ(line->value, "20240101T0900:00");
  EXPECT_EQ(param_value(*line, "TZID"), "Europe/Berlin");
  // The lookup compares names exactly, so a caller has to ask in the capitals that the parser
  // stores.
  EXPECT_EQ(param_value(*line, "tzid"), std::nullopt);
  EXPECT_FALSE(parse_content_line("no colon here"));
  // An unclosed quote hides the colon after it, which leaves the line without a separator.
  EXPECT_FALSE(parse_content_line(R"(A;B="x:y)"));
}

TEST(IcsValues, TextNumbersOffsetsAndDurations) {
  // An escaped n turns into a blank, not a line break. An unknown escape such as \q and a lone
  // backslash at the end stay as written.
  EXPECT_EQ(unescape_text(R"(Lunch\, then talk\nat 2\; bring \\ and \q\)"),
            R"(Lunch, then talk at 2; bring \ and \q\)");

  // A sign and four digits are required and blanks around them are dropped. Seconds are optional:
  // +013015 is 3600 + 1800 + 15 = 5415. When the characters in the place of the seconds are no
  // digits, they are passed over.
  const std::pair<std::string, std::optional<std::int32_t>> offsets[] = {
      {"+0200", 7200},        {" -0530 ", -19800},   {"+013015", 5415},       {"+0100xx", 3600},
      {"0200", std::nullopt}, {"+02", std::nullopt}, {"+ab00", std::nullopt},
  };
  for (const auto& [text, seconds] : offsets) EXPECT_EQ(parse_utc_offset(text), seconds) << text;

  // Weeks and days add up: P1W2D is 9 * 86400 = 777600. Digits without a unit add nothing. Hours
  // count only after the T, months are refused, and 36500 days is the longest length accepted,
  // which already needs more than 32 bits.
  const std::pair<std::string, std::optional<std::int64_t>> durations[] = {
      {"PT1H30M", 5400},
      {"P1W2D", 777600},
      {"P", 0},
      {"P1DT1S", 86401},
      {"PT5", 0},
      {"P36500D", 3153600000},
      {"-PT1H", std::nullopt},
      {"P1M", std::nullopt},
      {"P36501D", std::nullopt},
      {"PT1h", std::nullopt},
      {"P1H", std::nullopt},
      {"P99999999999999999999D", std::nullopt},
  };
  for (const auto& [text, seconds] : durations) EXPECT_EQ(parse_duration(text), seconds) << text;

  // The range is that of the requested type, so 128 fails for eight signed bits while -128 fits. A
  // leading plus is accepted, a leading blank is not.
  EXPECT_EQ(parse_number<std::int8_t>("-128"), -128);
  EXPECT_EQ(parse_number<std::int8_t>("128"), std::nullopt);
  EXPECT_EQ(parse_number<std::uint64_t>("+18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_number<std::int64_t>(" 1"), std::nullopt);
}

TEST(IcsValues, People) {
  // The last field is true for a room and for someone who declined, with both words matched in any
  // case. An address is taken only after mailto, in any case and trimmed. Another scheme leaves it
  // empty but keeps the name.
  const std::pair<std::string, Person> cases[] = {
      {R"(ATTENDEE;CN="Ann\, B";PARTSTAT=ACCEPTED:MAILTO: ann@x.org )", {"Ann, B", "ann@x.org", false}},
      {"ATTENDEE;CUTYPE=room:mailto:r1@x.org", {"", "r1@x.org", true}},
      {"ATTENDEE;PARTSTAT=Declined:mailto:d@x.org", {"", "d@x.org", true}},
      {"ATTENDEE;CN=Bob:urn:uuid:1", {"Bob", "", false}},
  };
  for (const auto& [text, person] : cases) EXPECT_EQ(parse_person(*parse_content_line(text)), person) << text;
}

TEST(IcsDates, ReadInTheirZones) {
  // The book's local zone is Berlin, which the cases without a zone or with an unknown one fall
  // back on.
  ZoneBook zones(berlin_local());
  struct Case {
    std::string value;
    std::optional<std::string> tzid;
    std::string expect;  // an instant, a date, or "" for nothing
  };
  // A trailing Z wins over the named zone. Windows names match in any case, quotes around a zone
  // name are dropped, and a prefixed path is read by the database name at its end. In the gap,
  // 02:30 counts with the winter offset and gives 01:30Z, which Berlin clocks show as 03:30. In
  // the repeated hour the summer offset applies, giving 00:30Z. Impossible dates and hour 24 yield
  // nothing.
  const Case cases[] = {
      {"20240310T090000", "Europe/Berlin", "2024-03-10T08:00:00Z"},
      {"20240310T090000Z", "Europe/Berlin", "2024-03-10T09:00:00Z"},
      {"20240310T090000", std::nullopt, "2024-03-10T08:00:00Z"},       // local time
      {"20240310T090000", "Nowhere/Unknown", "2024-03-10T08:00:00Z"},  // local, not UTC
      {"20240710T090000", "W. Europe Standard Time", "2024-07-10T07:00:00Z"},
      {"20240710T090000", "w. europe standard time", "2024-07-10T07:00:00Z"},
      {"20240710T090000", "/vendor.example/20240101_1/America/New_York", "2024-07-10T13:00:00Z"},
      {"20240710T0900", "\"America/New_York\"", "2024-07-10T13:00:00Z"},
      {"20240331T023000", "Europe/Berlin", "2024-03-31T01:30:00Z"},  // in the gap: moved on by it
      {"20241027T023000", "Europe/Berlin", "2024-10-27T00:30:00Z"},  // shown twice: the first
      {"20240229", std::nullopt, "2024-02-29"},
      {"20230229", std::nullopt, ""},
      {"20240310T2400", std::nullopt, ""},
      {"20240310X0900", std::nullopt, ""},
      {"2024031", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const IcsDate read = parse_ics_date(c.value, c.tzid, zones);
    EXPECT_EQ(describe(read), c.expect) << c.value << " " << c.tzid.value_or("-");
  }
  // Goes through the whole property, so that VALUE=DATE takes effect: the time after the first
  // eight digits is ignored, and seven digits are not enough for a date.
  const auto date_only = [&](std::string_view text) {
    return describe(parse_date_property(*parse_content_line(text), zones));
  };
  EXPECT_EQ(date_only("DTEND;VALUE=DATE:20240312T100000"), "2024-03-12");
  EXPECT_EQ(date_only("DTEND;VALUE=DATE:2024031"), "");
}

// A walk over wall times and instants answers what the zone answers for each, across gaps,
// repeated hours, half-hour changes and a skipped day, whichever way it walks.
TEST(IcsDates, AZoneWalkAnswersAsTheZone) {
  // Lord Howe shifts by half an hour, Santiago changes at midnight so that 00:00 itself can be
  // missing, and Apia left out 30 December 2011.
  for (const char* name : {"Europe/Berlin", "Australia/Lord_Howe", "America/Santiago", "Pacific/Apia"}) {
    const Zone zone = *Zone::from_database(name);
    for (const std::int64_t step : {1, 3, 7, -1}) {
      // One walk serves both loops. The second loop starts at the opposite end from where the
      // first stopped, so the walk also has to answer after a jump of two years.
      ZoneWalk walk(zone);
      const std::int64_t first = days_from_civil(2011, 1, 1);
      const std::int64_t last = days_from_civil(2012, 12, 31);
      int mismatches = 0;
      // Times within a day rise even when the days run backwards, so a walk with step -1 moves in
      // both directions.
      for (std::int64_t d = step > 0 ? first : last; d >= first && d <= last; d += step)
        for (const std::int32_t t : {0, 2 * 3600 + 1800, 3 * 3600, 23 * 3600 + 59 * 60})
          if (walk.instant_of(civil_from_days(d), t) != zone.instant_of(civil_from_days(d), t)) ++mismatches;
      // Dates of instants every `step` times 5 hours, one walk on from the wall times.
      const std::int64_t t0 = first * 86400;
      const std::int64_t t1 = (last + 1) * 86400;
      for (std::int64_t t = step > 0 ? t0 : t1; t >= t0 && t <= t1; t += step * 5 * 3600)
        if (walk.date_at(t) != zone.date_at(t)) ++mismatches;
      EXPECT_EQ(mismatches, 0) << name << " step " << step;
    }
  }
}

TEST(IcsZones, DefinitionsBecomeAliasesOfTheFirstMatchingWindowsZone) {
  struct Case {
    std::string definition;
    std::optional<std::string> alias;
  };
  // An empty daylight offset leaves out the whole DAYLIGHT block, and the month is then unused.
  const auto define = [](std::string tzid, std::string daylight_month, std::string standard,
                         std::string daylight) {
    std::string text = "BEGIN:VTIMEZONE\nTZID:" + tzid + "\n";
    if (!daylight.empty())
      text += "BEGIN:DAYLIGHT\nRRULE:FREQ=YEARLY;BYMONTH=" + daylight_month +
              ";BYDAY=-1SU\nTZOFFSETTO:" + daylight + "\nEND:DAYLIGHT\n";
    text += "BEGIN:STANDARD\nTZOFFSETTO:" + standard + "\nEND:STANDARD\nEND:VTIMEZONE\n";
    return text;
  };
  // The offsets and the month of the daylight rule select the zone: +0100 and +0200 from March
  // give Berlin, +1000 and +1100 from October give Sydney. A definition gives no alias when its
  // offsets match no zone or it has no STANDARD block.
  const Case cases[] = {
      {define("Custom Zone 1", "3", "+0100", "+0200"), "Europe/Berlin"},
      {define("\"Custom Zone 2\"", "10", "+1000", "+1100"), "Australia/Sydney"},
      {define("Only Standard", "", "+0000", ""), "UTC"},
      {define("Europe/Paris", "3", "+0100", "+0200"), std::nullopt},  // known by itself
      {define("Odd", "3", "+0117", "+0217"), std::nullopt},
      {"BEGIN:VTIMEZONE\nTZID:No Standard\nBEGIN:DAYLIGHT\nTZOFFSETTO:+0200\nEND:DAYLIGHT\nEND:VTIMEZONE\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new book for each case keeps one definition from influencing the next.
    ZoneBook zones(berlin_local());
    const auto aliases = read_timezones(unfold_lines(c.definition), zones);
    if (c.alias) {
      // Has to stop the test on failure, because the next line dereferences the first entry.
      ASSERT_EQ(aliases.size(), 1u) << c.definition;
      EXPECT_EQ(aliases.begin()->second, *c.alias) << c.definition;
    } else {
      EXPECT_TRUE(aliases.empty()) << c.definition;
    }
  }
}

TEST(IcsEvents, ReadsTheEventsLevelAndSkipsNestedComponents) {
  ZoneBook zones(berlin_local());
  // The first event has no END:VEVENT. The next BEGIN:VEVENT closes it, and it still counts among
  // the three.
  const std::string text =
      "BEGIN:VCALENDAR\n"
      "X-WR-CALNAME:Team\n"
      "X-WR-CALNAME: me@example.org \n"
      "BEGIN:VEVENT\nUID:a\nSUMMARY:First\nDTSTART:20240310T090000Z\n"
      "BEGIN:VALARM\nSUMMARY:alarm text\nEND:VALARM\nLOCATION:Room 1\nDTSTART:garbage\nDURATION:PT1H\n"
      "BEGIN:VEVENT\nUID:b\nSTATUS:cancelled\nDTSTART;TZID=America/"
      "New_York;X-MICROSOFT-CDO-ALLDAYEVENT=TRUE:20240310T000000\n"
      "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\nDTSTART;TZID=America/New_York:20240310T000000\n"
      "DTEND;TZID=America/New_York:20240311T000000\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:c\nDURATION:P1D\nDURATION:bad\nEND:VEVENT\nEND:VCALENDAR\n";
  const auto lines = unfold_lines(text);
  // The first calendar name is no address, so the search goes on to the second and trims it.
  EXPECT_EQ(find_own_address(lines), "me@example.org");
  const auto events = read_events(lines, {}, zones);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].title, "First");  // not the alarm's
  EXPECT_EQ(events[0].location, "Room 1");
  EXPECT_EQ(events[0].duration, 3600);
  EXPECT_EQ(describe(IcsDate(*events[0].start)),
            "2024-03-10T09:00:00Z");  // the unreadable later start changed nothing
  EXPECT_TRUE(events[1].cancelled);
  EXPECT_TRUE(events[1].all_day);
  // The all-day mark makes the reader keep only the date and drop New York, where midnight would
  // have been 05:00Z.
  EXPECT_EQ(describe(IcsDate(*events[1].start)), "2024-03-09T23:00:00Z");  // local midnight of 10 March
  EXPECT_EQ(events[1].end_date, (Date{2024, 3, 11}));
  // The reader returns an event without a start as well, so users of the list must check for it.
  EXPECT_FALSE(events[2].start);
  EXPECT_EQ(events[2].duration, std::nullopt);  // an unreadable later duration clears it
}

}  // namespace
}  // namespace velmoth::day
