// Event emission: which names pass, who receives what, one serialisation per emission.
#include "core/events.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmoth {
namespace {

// Runs the emit functions against an in-memory sink and compares what arrived with literal
// expectations. The sink takes the place of real windows: it stores each delivery as target, name
// and payload text, and its label list plays the part of the open windows. The name rule and the
// listener rule are checked as plain functions, without a sink. Each emission test builds its own
// sink, so deliveries never carry over from one test to another.
struct Delivery {
  EventTarget target;
  std::string name;
  std::shared_ptr<const std::string> payload;
};

class RecordingSink final : public EventSink {
 public:
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    // Keeps the shared pointer, so the payload text can still be read after the emission has
    // returned.
    got.push_back({target, std::move(name), std::move(payload)});
  }
  std::vector<std::string> window_labels() const override { return labels; }
  std::vector<Delivery> got;
  std::vector<std::string> labels;
};

TEST(EventName, LettersOfAnyScriptDigitsAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"kb-focus", true},
      {"a/b:c_d", true},
      {"top2", true},
      {"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // CJK letters
      {"", false},
      {"a b", false},
      {"a.b", false},
      {"kb-focus!", false},
      {"\xC2\xB7", false},      // middle dot is no letter
      {"\xE2\x80\x94", false},  // em dash
      {"\xD0", false},          // cut UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventDelivery, ListenerRule) {
  // Both hold no label. The argument position gives the meaning: the listener comes first, the
  // target of the event second.
  const EventTarget any, all;
  const EventTarget bar = std::string("bar"), top = std::string("top"), bar2 = std::string("bar-2");
  EXPECT_TRUE(listener_receives(any, top));  // "any" hears an event sent to another window
  EXPECT_TRUE(listener_receives(bar, all));  // everyone hears an event to every window
  EXPECT_TRUE(listener_receives(top, top));
  EXPECT_FALSE(listener_receives(bar, top));   // kb-focus to top is not for a bar listener
  EXPECT_FALSE(listener_receives(bar, bar2));  // nor an event to the second dock
}

TEST(EventEmission, PayloadKindsAndTargets) {
  RecordingSink sink;
  // ASSERT and not EXPECT, because one missing delivery would shift the later entries against the
  // want list.
  ASSERT_TRUE(emit_to_all(sink, "wallpaper"));
  ASSERT_TRUE(emit_event(sink, "badges", Json{{"a", 1}}));
  ASSERT_TRUE(emit_text_event(sink, "update-ready", "1.2 \"x\""));
  ASSERT_TRUE(emit_to_window(sink, "bar", "kb-search"));
  ASSERT_TRUE(emit_text_to_window(sink, "top", "fg-app", "code.exe"));
  ASSERT_TRUE(emit_value_to_window(sink, "top", "media", Json::array({1, 2})));
  ASSERT_TRUE(emit_flag_to_window(sink, "top", "drag-zone", false));
  ASSERT_TRUE(emit_to_top(sink, "shelf-saved", 3));
  const std::vector<std::pair<EventTarget, std::string>> want = {{std::nullopt, "null"},
                                                                 {std::nullopt, R"({"a":1})"},
                                                                 {std::nullopt, R"("1.2 \"x\"")"},
                                                                 {"bar", "null"},
                                                                 {"top", R"("code.exe")"},
                                                                 {"top", "[1,2]"},
                                                                 {"top", "false"},
                                                                 {"top", "3"}};
  ASSERT_EQ(sink.got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(sink.got[i].target, want[i].first) << i;
    // Payloads are compared as serialised JSON, so text arrives with its quotes and escapes, and
    // an event without a payload arrives as null.
    EXPECT_EQ(*sink.got[i].payload, want[i].second) << i;
  }
}

TEST(EventEmission, BadNameDeliversNothing) {
  RecordingSink sink;
  EXPECT_FALSE(emit_event(sink, "a b", Json(1)));
  EXPECT_FALSE(emit_to_window(sink, "top", "a.b"));
  EXPECT_TRUE(sink.got.empty());
}

TEST(EventEmission, VasksInWindowListOrder) {
  RecordingSink sink;
  // The label top is expected first although top-2 stands before it here; the numbered ones follow
  // in list order, so top-2 precedes top-1. The label topx shows that sharing the prefix is not
  // enough.
  sink.labels = {"bar", "top-2", "settings", "top", "top-1", "topx"};
  ASSERT_TRUE(emit_to_vasks(sink, "outputs"));
  std::vector<std::string> targets;
  // Reading the target relies on each delivery naming one window; a broadcast would have none.
  for (const auto& d : sink.got) targets.push_back(*d.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"top", "top-2", "top-1"}));
}

TEST(EventTables, CountsAndNamesAreValid) {
  // Adding or removing an event means changing the count here and the matching set size further
  // down.
  EXPECT_EQ(native_events().size(), 63u);
  EXPECT_EQ(page_events().size(), 26u);
  std::set<std::string_view> native, page;
  for (const auto& e : native_events()) {
    EXPECT_TRUE(is_valid_event_name(e.name)) << e.name;
    native.insert(e.name);
  }
  for (const auto& e : page_events()) {
    EXPECT_TRUE(is_valid_event_name(e.name)) << e.name;
    page.insert(e.name);
  }
  EXPECT_EQ(native.size(), 63u);  // no name twice
  EXPECT_EQ(page.size(), 26u);
  std::vector<std::string_view> both;
  // A std::set iterates in sorted order, so the shared names come out alphabetically whatever
  // order the tables have.
  for (auto n : page)
    if (native.contains(n)) both.push_back(n);
  EXPECT_EQ(both, (std::vector<std::string_view>{"term-focus", "term-new", "term-tabs"}));
}

}  // namespace
}  // namespace velmoth
