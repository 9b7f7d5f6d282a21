// The wallpaper backdrop against the simulated desktop with real picture files: where a picture
// lands for each placement, what the command answers to a bar window (offsets, blurred and sharp
// pictures that decode to the wallpaper's colours, keys, the cache, failures), and when the
// window-events pass asks for the `wallpaper` event.
#include "bar/wallpaper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "bar/bars_fixture.hpp"
#include "base/base64.hpp"
#include "core/core_services.hpp"
#include "platform/com.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/control.hpp"
#include "support/picture_files.hpp"

namespace velmoth {

void PrintTo(const PicturePlacement& p, std::ostream* os) {
  *os << "{w " << p.w << ", h " << p.h << ", x " << p.x << ", y " << p.y << "}";
}

namespace {

using platform::Rect;
using test::Rgb;
namespace control = platform::desk::control;

constexpr Rgb kRed{200, 30, 30};
constexpr Rgb kBlue{20, 40, 210};

// Two monitors: a 1920 x 1080 primary and a 1280 x 1024 one to its right, 100 pixels higher.
TEST(WallpaperPlacement, EachPositionOnTwoMonitors) {
  const Rect left{0, 0, 1920, 1080};
  const Rect right{1920, -100, 3200, 924};
  const Rect all{0, -100, 3200, 1080};
  struct Case {
    std::uint32_t position;
    Rect monitor;
    PicturePlacement want;
  };
  const Case cases[] = {
      {platform::kDWPOS_CENTER, right, {1000, 500, 140, 262}},
      {platform::kDWPOS_TILE, right, {1000, 500, 0, 0}},
      {platform::kDWPOS_STRETCH, right, {1280, 1024, 0, 0}},
      {platform::kDWPOS_FIT, right, {1280, 640, 0, 192}},
      {platform::kDWPOS_FILL, right, {2048, 1024, -384, 0}},
      {9, right, {2048, 1024, -384, 0}},  // unknown positions fill
      {platform::kDWPOS_SPAN, right, {3200, 1600, -1920, -210}},
      {platform::kDWPOS_SPAN, left, {3200, 1600, 0, -310}},
      {platform::kDWPOS_FIT, left, {1920, 960, 0, 60}},
      {platform::kDWPOS_CENTER, left, {1000, 500, 460, 290}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(place_picture(c.position, c.monitor, all, 1000, 500), c.want)
        << position_name(c.position) << " on " << c.monitor.left;
}

TEST(WallpaperCanvas, BlurredIsAnEighthSharpAtMost2560EachWay) {
  struct Case {
    Rect monitor;
    bool sharp;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {{0, 0, 2560, 1440}, false, 320, 180},
      {{0, 0, 3840, 2160}, false, 480, 270},
      {{0, 0, 3840, 2160}, true, 2560, 1440},
      {{0, 0, 1920, 1080}, true, 1920, 1080},
      {{0, 0, 5120, 1440}, true, 2560, 720},
      {{0, 0, 7, 5}, false, 1, 1},
      {{0, 0, 1440, 5120}, true, 720, 2560},
      // A monitor's size comes from outside: a million pixels each way stays a small canvas.
      {{0, 0, 1'000'000, 1'000'000}, false, 2560, 2560},
      {{0, 0, 1'000'000, 1'000'000}, true, 2560, 2560},
      {{0, 0, 1'000'000, 1000}, false, 2560, 2},
  };
  for (const auto& c : cases) {
    const CanvasSize got = canvas_size(c.monitor, c.sharp);
    EXPECT_EQ(got.w, c.w) << c.monitor.right << (c.sharp ? " sharp" : "");
    EXPECT_EQ(got.h, c.h) << c.monitor.right << (c.sharp ? " sharp" : "");
  }
}

// A step from 0 to 90 halfway along ten pixels: each output is the rounded mean of the nine
// around it, the ends repeating.
TEST(WallpaperBlur, BoxOfNineWithRepeatedEnds) {
  std::vector<std::uint8_t> line;
  for (int i = 0; i < 10; ++i)
    for (int c = 0; c < 3; ++c) line.push_back(i < 5 ? 0 : static_cast<std::uint8_t>(90 + c));
  box_blur_line(line.data(), 10, 3);
  const int want_red[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(line[i * 3], want_red[i]) << i;
  EXPECT_EQ(line[9 * 3 + 2], 92);  // each channel on its own
}

class WallpaperTest : public test::BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    install_wallpaper_commands(handlers, bars, wallpaper);
  }

  platform::desk::Scenario two_monitors(std::int32_t w = 1920, std::int32_t h = 1080) {
    platform::desk::Scenario sc = platform::desk::empty_scenario(w, h);
    sc.monitors.push_back({"\\\\.\\DISPLAY2", Rect{w, 0, 2 * w, h}, false, 1.0});
    return sc;
  }

  // A picture file under the test's folder (Windows form), written with a given time.
  std::string picture_file(const std::string& name, const std::string& bytes, int minutes_old = 10) {
    const std::string host = machine.host("pictures/" + name);
    test::write_host(host, bytes);
    set_age(name, minutes_old);
    return machine.win("pictures/" + name);
  }
  void set_age(const std::string& name, int minutes_old) {
    std::filesystem::last_write_time(
        machine.host("pictures/" + name),
        std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
  }

  // A bar window of `label` at `r` that the shell knows, with its scale.
  platform::Hwnd window_at(const std::string& label, Rect r, double scale = 1.0) {
    const platform::Hwnd h = bar_window(label, scale);
    platform::set_window_pos(h, 0, r.left, r.top, r.width(), r.height(),
                             platform::kSWP_NOZORDER | platform::kSWP_NOACTIVATE);
    return h;
  }

  // The command as the page of `label` calls it; its answer (jobs run on this thread).
  Json call(const std::string& label, const std::string& have, std::optional<bool> sharp = std::nullopt) {
    Reply got = CommandError{"no answer"};
    Invoke invoke{CommandRequest{label, true, "wallpaper", Json::object()},
                  ReplyHandle([&](Reply r) { got = r; })};
    Call c(std::move(invoke), services);
    WallpaperArgs args{have, sharp};
    Outcome outcome = handlers.wallpaper(c, args);
    if (c.reply().pending()) c.reply().answer_outcome(std::move(outcome));
    if (auto* error = std::get_if<CommandError>(&got)) return Json("error: " + error->text);
    return std::get<Json>(got);
  }

  static test::TestPicture picture_of(const Json& answer) {
    const std::string url = answer.at("url").get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
    const auto bytes = base64_decode(url.substr(prefix.size()));
    EXPECT_TRUE(bytes.has_value());
    auto picture = test::read_png(bytes.value_or(""));
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(test::TestPicture{});
  }

  static void expect_near(Rgb got, Rgb want, int tolerance, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
  }

  CommandHandlers handlers;
  CoreServices services;
  std::shared_ptr<Wallpaper> wallpaper = std::make_shared<Wallpaper>([](ComJob job) {
    job();
    return true;
  });
};

// A dock along the bottom 60 pixels of the primary monitor sees the whole monitor's picture
// placed above it, in page pixels.
TEST_F(WallpaperTest, AnswerPlacesThePictureOverTheWholeMonitor) {
  control::set_background_color(platform::rgb(10, 20, 30));
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    start_over(platform::desk::empty_scenario());
    control::set_wallpaper("");  // where the picture lies does not depend on what it shows
    handlers = {};
    install_wallpaper_commands(handlers, bars, wallpaper);
    window_at("bar", Rect{0, 1020, 1920, 1080}, scale);
    const Json answer = call("bar", "");
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_DOUBLE_EQ(answer["x"].get<double>(), 0 / scale);
    EXPECT_DOUBLE_EQ(answer["y"].get<double>(), -1020 / scale);
    EXPECT_DOUBLE_EQ(answer["w"].get<double>(), 1920 / scale);
    EXPECT_DOUBLE_EQ(answer["h"].get<double>(), 1080 / scale);
  }
}

// Without a picture the answer is the background colour, blurred or sharp; the key ends in the
// time "None", the position and the colour.
TEST_F(WallpaperTest, PlainColourAnswersThatColour) {
  const platform::ColorRef colour = platform::rgb(10, 120, 230);
  control::set_wallpaper("");  // chosen: no picture (the desk's own wallpaper is a file)
  control::set_background_color(colour);
  control::set_wallpaper_position(platform::kDWPOS_CENTER);
  window_at("bar", Rect{0, 1020, 1920, 1080});
  const Json blurred = call("bar", "");
  ASSERT_TRUE(blurred.is_object()) << blurred.dump();
  EXPECT_EQ(blurred["key"], "(0, 0, 1920, 1080)|(0, 0, 1920, 1080)||None|Center|" + std::to_string(colour));
  const auto small = picture_of(blurred);
  EXPECT_EQ(small.w, 240u);
  EXPECT_EQ(small.h, 135u);
  EXPECT_EQ(small.at(0, 0), (Rgb{10, 120, 230}));
  EXPECT_EQ(small.at(239, 134), (Rgb{10, 120, 230}));
  const auto sharp = picture_of(call("bar", "", true));
  EXPECT_EQ(sharp.w, 1920u);
  EXPECT_EQ(sharp.h, 1080u);
  EXPECT_EQ(sharp.at(960, 540), (Rgb{10, 120, 230}));
}

// Every file format decodes: a stretched picture, left half red and right half blue, shows
// those colours on each side of the sharp answer, and the blurred one keeps them away from the
// seam.
TEST_F(WallpaperTest, PicturesOfEachFormatDecode) {
  const auto halves = test::halves(400, 200, kRed, kBlue);
  const struct {
    const char* name;
    std::string bytes;
    int tolerance;
  } files[] = {
      {"w.bmp", test::bmp_file(halves), 0},
      {"w.png", test::png_file(halves), 0},
      {"w.jpg", test::jpeg_file(halves), 12},
  };
  control::set_wallpaper_position(platform::kDWPOS_STRETCH);
  window_at("bar", Rect{0, 1020, 1920, 1080});
  for (const auto& f : files) {
    control::set_wallpaper(picture_file(f.name, f.bytes));
    const Json sharp = call("bar", "", true);
    ASSERT_TRUE(sharp.is_object()) << f.name << " " << sharp.dump();
    const auto big = picture_of(sharp);
    ASSERT_EQ(big.w, 1920u) << f.name;
    expect_near(big.at(100, 540), kRed, f.tolerance, f.name);
    expect_near(big.at(1800, 540), kBlue, f.tolerance, f.name);
    const auto small = picture_of(call("bar", ""));
    ASSERT_EQ(small.w, 240u) << f.name;
    expect_near(small.at(20, 60), kRed, f.tolerance, f.name);
    expect_near(small.at(220, 60), kBlue, f.tolerance, f.name);
    const Rgb seam = small.at(120, 60);  // blurred across the edge: neither colour
    EXPECT_GT(seam.r, kBlue.r + 20) << f.name;
    EXPECT_LT(seam.r, kRed.r - 20) << f.name;
  }
}

// Spanned over two side-by-side monitors, each monitor shows its own half of the picture.
TEST_F(WallpaperTest, SpanGivesEachMonitorItsPart) {
  start_over(two_monitors(640, 360));
  handlers = {};
  install_wallpaper_commands(handlers, bars, wallpaper);
  control::set_wallpaper(picture_file("span.png", test::png_file(test::halves(1280, 360, kRed, kBlue))));
  control::set_wallpaper_position(platform::kDWPOS_SPAN);
  window_at("bar", Rect{0, 300, 640, 360});
  window_at("bar-1", Rect{640, 300, 1280, 360});
  const Json left = call("bar", "", true);
  const Json right = call("bar-1", "", true);
  ASSERT_TRUE(left.is_object() && right.is_object()) << left.dump() << right.dump();
  EXPECT_DOUBLE_EQ(right["x"].get<double>(), 0);
  const auto l = picture_of(left), r = picture_of(right);
  for (const std::uint32_t x : {0u, 320u, 639u}) {
    EXPECT_EQ(l.at(x, 180), kRed) << x;
    EXPECT_EQ(r.at(x, 180), kBlue) << x;
  }
}

// The key the page holds saves the picture; a sharp request always carries one; a second
// blurred request for an unchanged wallpaper comes from the cache, even when the file's bytes
// changed under the same time; a new file time makes a new key and picture.
TEST_F(WallpaperTest, KeysAndTheCache) {
  control::set_wallpaper(picture_file("k.png", test::png_file(test::halves(64, 36, kRed, kRed))));
  window_at("bar", Rect{0, 1020, 1920, 1080});
  const Json first = call("bar", "");
  ASSERT_TRUE(first.is_object()) << first.dump();
  const std::string key = first["key"];
  EXPECT_EQ(call("bar", key),
            (Json{{"key", key}, {"url", ""}, {"x", 0.0}, {"y", -1020.0}, {"w", 1920.0}, {"h", 1080.0}}));
  EXPECT_FALSE(call("bar", key, true)["url"].get<std::string>().empty());

  const auto stale = std::filesystem::last_write_time(machine.host("pictures/k.png"));
  test::write_host(machine.host("pictures/k.png"), test::png_file(test::halves(64, 36, kBlue, kBlue)));
  std::filesystem::last_write_time(machine.host("pictures/k.png"), stale);
  const Json cached = call("bar", "");
  EXPECT_EQ(cached["key"], key);
  EXPECT_EQ(cached["url"], first["url"]);

  std::filesystem::last_write_time(machine.host("pictures/k.png"), stale + std::chrono::seconds(1));
  const Json fresh = call("bar", key);
  EXPECT_NE(fresh["key"], key);
  EXPECT_EQ(picture_of(fresh).at(120, 60), kBlue);
}

// Every failure on the way answers null: a window the shell cannot name, no wallpaper object,
// a file that is gone or is no picture.
TEST_F(WallpaperTest, FailuresAnswerNull) {
  window_at("bar", Rect{0, 1020, 1920, 1080});
  EXPECT_EQ(call("top", ""), Json(nullptr));
  EXPECT_TRUE(wallpaper->asked());

  control::fail_desktop_wallpaper(true);
  EXPECT_EQ(call("bar", ""), Json(nullptr));
  control::fail_desktop_wallpaper(false);

  const std::string path = picture_file("gone.png", test::png_file(test::halves(8, 8, kRed, kBlue)));
  control::set_wallpaper(path);
  const Json before = call("bar", "");
  ASSERT_TRUE(before.is_object());
  std::filesystem::remove(machine.host("pictures/gone.png"));
  EXPECT_EQ(call("bar", before["key"]), Json(nullptr));

  control::set_wallpaper(picture_file("notes.png", "just some text"));
  EXPECT_EQ(call("bar", ""), Json(nullptr));
  control::set_wallpaper(
      picture_file("cut.jpg", test::jpeg_file(test::halves(64, 64, kRed, kBlue)).substr(0, 300)));
  EXPECT_EQ(call("bar", ""), Json(nullptr));
}

// The answer follows the wallpaper file its key names, a chosen picture or the desk's own
// wallpaper file alike: present, its picture (from the cache when asked again); removed, null
// whatever key the page holds; put back as another picture of that name, a new key and picture.
TEST_F(WallpaperTest, TheAnswerFollowsTheWallpaperFile) {
  const struct {
    const char* name;
    bool chosen;
  } sources[] = {{"the desk's own wallpaper", false}, {"a chosen picture", true}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    start_over(scenario());
    handlers = {};
    install_wallpaper_commands(handlers, bars, wallpaper);
    window_at("bar", Rect{0, 1020, 1920, 1080});
    if (source.chosen)
      control::set_wallpaper(picture_file("mine.png", test::png_file(test::halves(64, 36, kRed, kRed))));

    const Json present = call("bar", "");
    ASSERT_TRUE(present.is_object()) << present.dump();
    const std::string key = present["key"];
    const auto from = key.find('|', key.find('|') + 1) + 1;
    const std::string file = platform::to_host_path(key.substr(from, key.find('|', from) - from));
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << key;
    EXPECT_EQ(call("bar", "")["url"], present["url"]);

    std::filesystem::remove(file);
    EXPECT_EQ(call("bar", key), Json(nullptr));
    EXPECT_EQ(call("bar", ""), Json(nullptr));
    EXPECT_EQ(call("bar", key, true), Json(nullptr));

    test::write_host(file, test::png_file(test::halves(64, 36, kBlue, kBlue)));
    const Json replaced = call("bar", key);
    ASSERT_TRUE(replaced.is_object()) << replaced.dump();
    EXPECT_NE(replaced["key"], key);
    EXPECT_NE(replaced["url"], present["url"]);
    EXPECT_EQ(picture_of(replaced).at(120, 60), kBlue);
  }
}

// A worker that is gone never runs the job: the page still gets its answer, null.
TEST_F(WallpaperTest, NoWorkerAnswersNull) {
  wallpaper = std::make_shared<Wallpaper>([](ComJob) { return false; });
  handlers = {};
  install_wallpaper_commands(handlers, bars, wallpaper);
  window_at("bar", Rect{0, 1020, 1920, 1080});
  EXPECT_EQ(call("bar", ""), Json(nullptr));
}

// The window-events pass: nothing before a page asked; the first signature is only
// remembered; each change seen afterwards asks for one event; no refresh while something is
// full screen or the user is away.
TEST_F(WallpaperTest, SignatureChangesAskForOneEventEach) {
  start_over(two_monitors());
  control::set_wallpaper(picture_file("s.png", test::png_file(test::halves(8, 8, kRed, kBlue))));
  EXPECT_FALSE(wallpaper->pass(false, 0));
  EXPECT_EQ(wallpaper->latest_signature(), "");

  wallpaper->note_asked();
  EXPECT_FALSE(wallpaper->pass(false, 0));  // refreshed, first signature only remembered
  const std::string path = machine.win("pictures/s.png");
  const std::string time = std::to_string(platform::file_info(path)->last_write_ms.value());
  EXPECT_EQ(wallpaper->latest_signature(), "(0, 0, 1920, 1080)|" + path + "|" + time +
                                               "|Fill|0;(1920, 0, 3840, 1080)|" + path + "|" + time +
                                               "|Fill|0;");
  EXPECT_FALSE(wallpaper->pass(false, 0));

  set_age("s.png", 5);
  EXPECT_FALSE(wallpaper->pass(true, 0));         // full screen: no refresh
  EXPECT_FALSE(wallpaper->pass(false, 120'000));  // away: no refresh
  EXPECT_TRUE(wallpaper->pass(false, 119'999));   // the change is seen once
  EXPECT_FALSE(wallpaper->pass(false, 0));

  control::set_wallpaper_position(platform::kDWPOS_TILE);
  EXPECT_TRUE(wallpaper->pass(false, 0));
  control::fail_desktop_wallpaper(true);  // an empty signature is ignored
  EXPECT_FALSE(wallpaper->pass(false, 0));
  control::fail_desktop_wallpaper(false);
  EXPECT_FALSE(wallpaper->pass(false, 0));
}

class EventLog : public EventSink {
 public:
  void deliver(const EventTarget& target, std::string name, std::shared_ptr<const std::string>) override {
    std::lock_guard lock(mutex);
    sent.push_back((target ? *target + ":" : "all:") + name);
  }
  std::vector<std::string> window_labels() const override { return {"bar", "top"}; }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }
  std::mutex mutex;
  std::vector<std::string> sent;
};

// The tick with the bars' own state: the event goes to every window once per change, and not
// while the bars stand aside for a full-screen window.
TEST_F(WallpaperTest, TickSendsTheEventToEveryWindow) {
  auto log = std::make_shared<EventLog>();
  services.events.connect(log);
  bars->services = &services;
  control::set_wallpaper(picture_file("t.png", test::png_file(test::halves(8, 8, kRed, kBlue))));
  wallpaper->note_asked();
  wallpaper_tick(*bars, *wallpaper);
  EXPECT_TRUE(log->taken().empty());
  set_age("t.png", 3);
  bars->full_screen = true;
  wallpaper_tick(*bars, *wallpaper);
  EXPECT_TRUE(log->taken().empty());
  bars->full_screen = false;
  wallpaper_tick(*bars, *wallpaper);
  EXPECT_EQ(log->taken(), std::vector<std::string>{"all:wallpaper"});
  wallpaper_tick(*bars, *wallpaper);
  EXPECT_TRUE(log->taken().empty());
}

// The monitor is found by its rectangle; a monitor with a picture of its own shows that one.
TEST_F(WallpaperTest, MonitorOfARectangle) {
  start_over(two_monitors());
  control::set_wallpaper("C:\\common.jpg");
  control::set_wallpaper("C:\\own.jpg", "\\\\.\\DISPLAY2");
  control::set_background_color(77);
  auto object = platform::create_desktop_wallpaper();
  ASSERT_TRUE(object.has_value());
  const auto first = wallpaper_of_monitor(**object, Rect{0, 0, 1920, 1080});
  const auto second = wallpaper_of_monitor(**object, Rect{1920, 0, 3840, 1080});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path, "C:\\common.jpg");
  EXPECT_EQ(second->path, "C:\\own.jpg");
  EXPECT_NE(first->monitor_id, second->monitor_id);
  EXPECT_EQ(second->background, 77u);
  EXPECT_FALSE(wallpaper_of_monitor(**object, Rect{0, 0, 1920, 1000}));
  EXPECT_FALSE((*object)->wallpaper(std::nullopt).has_value());  // the monitors differ
}

}  // namespace
}  // namespace velmoth
