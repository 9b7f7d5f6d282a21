// The vask's shelf commands: list, thumbnails, pin, remove, clear, open, show, copy and drag out,
// and the sweep thread taking dragged items away five minutes later.
#include <filesystem>

#include "platform/clipboard.hpp"
#include "platform/drag_drop.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/drag_drop_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "shelf/shelf_sweep.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

class ShelfCommandsTest : public ShelfTest {
 protected:
  ShelfCommandsTest() {
    platform::standin::reset_clipboard();
    platform::standin::reset_drags();
  }
  // Two items made through a drop, newest first.
  std::vector<shelf::Item> two_items() {
    // The drop answers null before the items are known to be there, so the scan waits for its
    // event. These checks are EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value; callers therefore assert the size before indexing.
    EXPECT_EQ(json_of(call("shelf_drop_paths", {{"paths", {file("a.txt"), file("b.txt")}}}, "top")),
              Json(nullptr));
    EXPECT_TRUE(wait_event("shelf-dropped"));
    return shelf::shelf_scan(shelf::shelf_dir());
  }
  // Takes the first file-drop format found. The result is empty both when there is no such format
  // and when its bytes cannot be read as a file list.
  std::vector<std::string> clipboard_paths() {
    for (const auto& f : platform::standin::clipboard_contents().formats)
      if (f.format == platform::kCF_HDROP)
        return platform::drag_query_files(f.bytes).value_or(std::vector<std::string>{});
    return {};
  }
};

TEST_F(ShelfCommandsTest, ThumbPinRemoveAndClear) {
  const auto items = two_items();
  ASSERT_EQ(items.size(), 2u);
  const auto thumb = call("shelf_thumb", {{"id", items[0].id}});
  ASSERT_TRUE(std::holds_alternative<Bytes>(thumb));
  EXPECT_EQ(std::get<Bytes>(thumb).size(),
            std::filesystem::file_size(shelf_host(items[0].id + "/.thumb.png")));
  // Two different refusals: a malformed id is turned down as such, while a real item whose
  // thumbnail file is gone gives "no thumbnail".
  EXPECT_EQ(error_of(call("shelf_thumb", {{"id", std::string(40, 'a')}})), "bad id");
  std::filesystem::remove(shelf_host(items[0].id + "/.thumb.png"));
  EXPECT_EQ(error_of(call("shelf_thumb", {{"id", items[0].id}})), "no thumbnail");

  const auto shelf_events = top_events("shelf").size();
  EXPECT_EQ(json_of(call("shelf_pin", {{"id", items[1].id}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(json_of(call("shelf_pin", {{"id", "9-9"}, {"on", true}})), Json(nullptr));  // no such item
  // Each pin call sends one list, even the one for an unknown id, hence two more. The last list
  // still shows the pinned item at index 1, with a null end because a pinned item does not run
  // out.
  EXPECT_EQ(top_events("shelf").size(), shelf_events + 2);
  EXPECT_EQ(top_events("shelf").back().payload["items"][1]["ends"], nullptr);

  EXPECT_EQ(json_of(call("shelf_clear")), Json(nullptr));
  auto left = shelf::shelf_scan(shelf::shelf_dir());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, items[1].id);
  EXPECT_TRUE(left[0].pinned);

  const auto before = top_events("shelf").size();
  // One call with three ids, of which only the middle one is an item: the others do not stop its
  // removal, a pin does not protect it, and the whole batch sends a single list.
  EXPECT_EQ(json_of(call("shelf_remove", {{"ids", {"..", items[1].id, "zz"}}})), Json(nullptr));
  EXPECT_TRUE(shelf::shelf_scan(shelf::shelf_dir()).empty());
  EXPECT_EQ(top_events("shelf").size(), before + 1);
}

// What the shelf folder holds, read straight from disk, in the shape of shelf_list's answer.
Json shelf_on_disk(const std::string& host_dir) {
  // Built from the scan rather than from the command, so the two can be compared whole. Array
  // order counts in that comparison, and busy is fixed at 0, so it only holds while no intake is
  // running.
  Json items = Json::array();
  std::uint64_t held = 0;
  for (const auto& item : shelf::shelf_scan(shelf::shelf_dir())) {
    // Added before the visibility check: an item dragged out is no longer listed but its bytes
    // still count as held until the sweep removes it.
    held += item.size;
    if (!shelf::is_visible(item)) continue;
    const auto end = shelf::ends(item);
    items.push_back({{"id", item.id},
                     {"name", item.name},
                     {"size", item.size},
                     {"added", item.added},
                     {"pinned", item.pinned},
                     {"ends", end ? Json(*end) : Json(nullptr)},
                     {"thumb", std::filesystem::exists(host_dir + "/" + item.id + "/.thumb.png")},
                     {"app", shelf::shelf_app_for(item.name)}});
  }
  return {{"items", items}, {"busy", 0}, {"held", held}, {"cap", shelf::SHELF_CAP}};
}

TEST_F(ShelfCommandsTest, ListAnswersTheShelfAsItIsOnDiskAfterEachChange) {
  const auto items = two_items();
  ASSERT_EQ(items.size(), 2u);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::size_t listed;
    bool sent = true;  // whether the change sends the list itself
  };
  // The steps build on each other, so their order matters. Two items, one pinned, a third dropped
  // (3), the first hidden by its drag stamp (2), the pinned one removed (1); the unpin then names
  // an item already gone and still sends a list.
  const std::vector<Step> steps = {
      {"a drop", [] {}, 2},
      {"a pin",
       [&] {
         call("shelf_pin", {{"id", items[1].id}, {"on", true}});
       },
       2},
      {"a second drop",
       [&] {
         call("shelf_drop_paths", {{"paths", {file("c.txt")}}}, "top");
         ASSERT_TRUE(wait_event("shelf-dropped", 2));
       },
       3},
      {"a drag out", [&] { shelf::stamp_used(*services, {items[0].id}, items[0].added); }, 2},
      {"a removal",
       [&] {
         call("shelf_remove", {{"ids", {items[1].id}}});
       },
       1},
      {"an unpin",
       [&] {
         call("shelf_pin", {{"id", items[1].id}, {"on", false}});
       },
       1},
      {"a sweep",
       [] {
         // A moment one full lifetime ahead, so the item from the second drop has run out and the
         // hidden one is due too. Called directly, the sweep sends no list, which is why this step
         // skips the event check.
         shelf::shelf_sweep(shelf::shelf_dir(), static_cast<std::int64_t>(now_ms()) + shelf::kShelfLifetimeMs,
                            false);
       },
       0, false},
  };
  for (const auto& step : steps) {
    step.change();
    const Json listed = json_of(call("shelf_list"));
    EXPECT_EQ(listed, shelf_on_disk(shelf_host())) << step.what;
    EXPECT_EQ(listed["items"].size(), step.listed) << step.what;
    if (step.sent) {
      EXPECT_EQ(listed, top_events("shelf").back().payload) << step.what;
    }
  }
}

TEST_F(ShelfCommandsTest, OpenAndShowActOnTheHeldFileOnly) {
  const auto items = two_items();
  const std::string held = shelf::shelf_item_path(shelf::shelf_dir(), items[0].id).value();
  EXPECT_EQ(json_of(call("shelf_open", {{"id", items[0].id}})), Json(nullptr));
  EXPECT_EQ(json_of(call("shelf_show", {{"id", items[0].id}})), Json(nullptr));
  EXPECT_EQ(json_of(call("shelf_open", {{"id", "9-9"}})), Json(nullptr));
  const auto executed = platform::standin::shell_executed();
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].file, held);
  EXPECT_EQ(platform::standin::shell_items_shown(), std::vector<std::string>{held});
}

TEST_F(ShelfCommandsTest, CopyPutsTheFilesThatStillExistOnTheClipboard) {
  const auto items = two_items();
  const std::string a = shelf::shelf_item_path(shelf::shelf_dir(), items[0].id).value();
  const std::string b = shelf::shelf_item_path(shelf::shelf_dir(), items[1].id).value();
  EXPECT_EQ(json_of(call("shelf_copy", {{"ids", {items[0].id, items[1].id}}})), Json(true));
  EXPECT_EQ(clipboard_paths(), (std::vector<std::string>{a, b}));
  std::vector<std::string> names;
  for (const auto& f : platform::standin::clipboard_contents().formats) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CF_HDROP", "Shell IDList Array"}));

  std::filesystem::remove(platform::to_host_path(a));
  EXPECT_EQ(json_of(call("shelf_copy", {{"ids", {items[0].id, items[1].id}}})), Json(true));
  EXPECT_EQ(clipboard_paths(), std::vector<std::string>{b});
  const auto sequence = platform::get_clipboard_sequence_number();
  // With no file left to copy the answer is false and the clipboard is not touched: the unchanged
  // sequence number shows that the earlier list stays there.
  EXPECT_EQ(json_of(call("shelf_copy", {{"ids", {items[0].id}}})), Json(false));
  EXPECT_EQ(platform::get_clipboard_sequence_number(), sequence);
  EXPECT_EQ(shelf::shelf_scan(shelf::shelf_dir()), items);  // nothing on the shelf changed
}

TEST_F(ShelfCommandsTest, ADragCancelledChangesNothing) {
  const auto items = two_items();
  platform::standin::script_drag({});
  EXPECT_EQ(json_of(call("shelf_drag_out", {{"ids", {items[0].id}}})), Json(false));
  EXPECT_EQ(shelf::shelf_scan(shelf::shelf_dir()), items);
  // An unknown id starts no drag at all: the count stays at the one cancelled drag above.
  EXPECT_EQ(json_of(call("shelf_drag_out", {{"ids", {"9-9"}}})), Json(false));
  EXPECT_EQ(platform::standin::drags_seen().size(), 1u);
}

// A drop: the items are hidden at once, and the sweep takes them five minutes later on its clock.
TEST_F(ShelfCommandsTest, ADragDroppedHidesTheItemsUntilTheSweepTakesThem) {
  const auto items = two_items();
  shelf::set_top_window_handle(0x5150);

  struct TestClock {
    std::mutex mutex;
    std::condition_variable cv;
    std::int64_t now = 0;
    std::int64_t asleep_until = -1;
    bool stop = false;
    bool ended = false;
    bool woken = false;
  };
  // Shared ownership, because the sweep's thread and the wake hook hold the clock as well and may
  // outlast this test body. Its one mutex guards every field.
  auto clock = std::make_shared<TestClock>();
  clock->now = static_cast<std::int64_t>(now_ms());
  shelf::SweepClock sweep_clock;
  sweep_clock.now_ms = [clock] {
    std::lock_guard lock(clock->mutex);
    return clock->now;
  };
  sweep_clock.sleep_ms = [clock](std::int64_t ms) {
    std::unique_lock lock(clock->mutex);
    const std::int64_t until = clock->now + ms;
    // Publishing the target under the lock lets the test see where the sweep is heading. A wake
    // that arrives between sleeps stays set and ends the next one at once, so it is not lost;
    // false is returned only after a stop.
    clock->asleep_until = until;
    clock->cv.notify_all();
    clock->cv.wait(lock, [&] { return clock->stop || clock->woken || clock->now >= until; });
    clock->woken = false;
    clock->asleep_until = -1;
    clock->ended = clock->stop;
    clock->cv.notify_all();
    return !clock->stop;
  };
  ASSERT_TRUE(shelf::start_shelf_sweep(*services, sweep_clock));
  // Every change of the shelf wakes the sweep: here, its test clock's sleep.
  shelf::set_shelf_wake([clock] {
    std::lock_guard lock(clock->mutex);
    clock->woken = true;
    clock->cv.notify_all();
  });
  // Until the sweep sleeps towards an end before `by`.
  const auto asleep = [clock](std::int64_t by) {
    // True once the sweep sleeps towards a time no later than the bound; a sleep aimed further
    // ahead does not count. The ten seconds are real time, not the test clock's.
    std::unique_lock lock(clock->mutex);
    return clock->cv.wait_for(lock, std::chrono::seconds(10),
                              [&] { return clock->asleep_until >= 0 && clock->asleep_until <= by; });
  };
  const std::int64_t start = clock->now;
  ASSERT_TRUE(asleep(start + 1'800'000));

  Caught caught;
  // Sent without waiting for the reply, since the drag stays open until this thread answers it
  // below, and the state in between is what gets checked.
  dispatcher->handle_invoke(request("shelf_drag_out", {{"ids", {items[0].id, items[1].id}}}, caught, "top"));
  const auto drag = platform::standin::wait_for_drag();
  ASSERT_TRUE(drag);
  EXPECT_TRUE(shelf::shelf_drag_active().load());
  EXPECT_EQ(drag->source, 0x5150);
  EXPECT_EQ(drag->paths.size(), 2u);
  EXPECT_EQ(drag->allowed, platform::kDROPEFFECT_COPY);
  ASSERT_TRUE(platform::standin::answer_drag({platform::kDROPEFFECT_COPY, "Explorer: Documents"}));
  EXPECT_EQ(json_of(caught.wait()), Json(true));
  EXPECT_FALSE(shelf::shelf_drag_active().load());

  const Json after = top_events("shelf").back().payload;
  EXPECT_TRUE(after["items"].empty());
  EXPECT_EQ(after["held"], items[0].size + items[1].size);
  for (const auto& item : shelf::shelf_scan(shelf::shelf_dir())) EXPECT_TRUE(item.used);

  // Asleep until five minutes after the drop (the clock has not moved: the stamp is real time).
  const auto sent = top_events("shelf").size();
  // Ten minutes leaves room for the five-minute delay plus the real time spent since start was
  // read.
  ASSERT_TRUE(asleep(start + 600'000));
  {
    std::lock_guard lock(clock->mutex);
    // Moving exactly to the target is enough, as the sleep ends when now is equal to or past it.
    clock->now = clock->asleep_until;
    clock->cv.notify_all();
  }
  EXPECT_TRUE(wait_for([&] { return top_events("shelf").size() > sent; }));
  EXPECT_TRUE(item_folders().empty());
  EXPECT_EQ(top_events("shelf").back().payload["held"], 0);

  {
    // Waits for the sleep to report its end before the wake hook is cleared; a sweep that is not
    // asleep meets the stop at its next sleep.
    std::unique_lock lock(clock->mutex);
    clock->stop = true;
    clock->cv.notify_all();
    clock->cv.wait_for(lock, std::chrono::seconds(10), [&] { return clock->ended; });
  }
  shelf::set_shelf_wake({});
}

}  // namespace
}  // namespace velmoth::test
