// The desktop wallpaper object's answer: the procedural wallpaper as picture files that decode to
// exactly what the screen picture draws behind each monitor, and the scenario's or the user's own
// choice (a picture, or none for a plain colour) over it.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk_fixture.hpp"
#include "platform/com.hpp"
#include "platform/desktop_wallpaper.hpp"
#include "platform/files.hpp"
#include "platform/imaging.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth::platform::desk {
namespace {

// Small monitors keep the drawing quick; Explorer is off so no taskbar covers the wallpaper.
constexpr const char* kTwoMonitors = R"({
  "monitors": [
    {"device": "\\\\.\\DISPLAY1", "rect": {"x": 0, "y": 0, "w": 320, "h": 200}, "primary": true},
    {"device": "\\\\.\\DISPLAY2", "rect": {"x": 320, "y": -40, "w": 160, "h": 120}}
  ],
  "explorer": {"running": false},
  "wallpaper": {"seed": 11}
})";

constexpr const char* kOneMonitor =
    R"({"monitors": [{"rect": {"x": 0, "y": 0, "w": 320, "h": 200}}], "explorer": {"running": false}})";

class WallpaperFiles : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    co_initialize_ex(kCOINIT_MULTITHREADED);
  }

  void load(std::string_view json) {
    auto sc = parse_scenario(json);
    ASSERT_TRUE(sc.has_value()) << sc.error();
    control::reset(*sc);
  }

  static std::unique_ptr<DesktopWallpaper> object() {
    auto o = create_desktop_wallpaper();
    EXPECT_TRUE(o.has_value());
    return o ? std::move(*o) : nullptr;
  }

  std::string dusk(const std::string& name) const {
    return to_windows_path((dir_ / "Windows/Web/Wallpaper/Dusk" / name).string());
  }
};

// Each monitor's file is the screen picture's wallpaper behind that monitor, pixel for pixel, as
// the program's imaging decodes it; the monitors show different files, so there is no common one.
TEST_F(WallpaperFiles, EachMonitorsFileIsTheScreenBehindIt) {
  load(kTwoMonitors);
  const Image screen = compose_screen();  // covers (0, -40) to (480, 200)
  ASSERT_EQ(screen.width, 480);
  ASSERT_EQ(screen.height, 240);
  const struct {
    const char* device;
    Rect rect;
    const char* file;
  } monitors[] = {
      {"\\\\.\\DISPLAY1", {0, 0, 320, 200}, "hills_11_480x240_0_40_320x200.png"},
      {"\\\\.\\DISPLAY2", {320, -40, 480, 80}, "hills_11_480x240_320_0_160x120.png"},
  };
  auto wall = object();
  ASSERT_TRUE(wall);
  ASSERT_EQ(wall->monitor_device_path_count(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto& m = monitors[i];
    SCOPED_TRACE(m.device);
    const std::string id = wall->monitor_device_path_at(i).value();
    ASSERT_EQ(wall->monitor_rect(id), m.rect);
    const auto path = wall->wallpaper(id);
    ASSERT_EQ(path, dusk(m.file));

    auto frame = wic_decode_frame(*path);
    ASSERT_TRUE(frame.has_value()) << std::hex << frame.error();
    ASSERT_EQ((*frame)->width(), static_cast<std::uint32_t>(m.rect.width()));
    ASSERT_EQ((*frame)->height(), static_cast<std::uint32_t>(m.rect.height()));
    const auto bgr = wic_convert_format(*frame, WicPixelFormat::bgr24).value()->copy_pixels();
    ASSERT_TRUE(bgr.has_value());
    int differ = 0;
    for (std::int32_t y = 0; y < m.rect.height(); ++y)
      for (std::int32_t x = 0; x < m.rect.width(); ++x) {
        const std::uint8_t* got = &(*bgr)[(static_cast<std::size_t>(y) * m.rect.width() + x) * 3];
        const std::uint8_t* want =
            &screen.rgba[(static_cast<std::size_t>(y + m.rect.top + 40) * 480 + (x + m.rect.left)) * 4];
        differ += got[2] != want[0] || got[1] != want[1] || got[0] != want[2];
      }
    EXPECT_EQ(differ, 0);
  }
  EXPECT_FALSE(wall->wallpaper(std::nullopt).has_value());
}

// A file is written once: asked again it is left as it is (its time stays, so the program's key
// for it stays); another seed or monitor size is another file.
TEST_F(WallpaperFiles, AFileIsWrittenOnceAndNamedForItsSeedAndSize) {
  load(kOneMonitor);
  auto wall = object();
  ASSERT_TRUE(wall);
  const std::string first = wall->wallpaper(std::nullopt).value();
  ASSERT_EQ(first, dusk("hills_7_320x200.png"));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(to_host_path(first), old);
  EXPECT_EQ(wall->wallpaper(std::nullopt), first);
  EXPECT_EQ(std::filesystem::last_write_time(to_host_path(first)), old);

  control::move_monitor("\\\\.\\DISPLAY1", Rect{0, 0, 200, 100});
  EXPECT_EQ(wall->wallpaper(std::nullopt), dusk("hills_7_200x100.png"));
  load(R"({"monitors": [{"rect": {"x": 0, "y": 0, "w": 200, "h": 100}}], "wallpaper": {"seed": 8}})");
  const std::string other = wall->wallpaper(std::nullopt).value();
  EXPECT_EQ(other, dusk("hills_8_200x100.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(to_host_path(other)));
}

// A picture the scenario names wins over the drawn one, for every monitor or one; an empty path
// is a plain colour; choosing a picture (or none) later does the same.
TEST_F(WallpaperFiles, AChosenPictureOrPlainColourWins) {
  const struct {
    const char* wallpaper;
    bool drawn;  // `want` names a file of the drawn wallpaper
    const char* want;
    std::uint32_t background;
  } cases[] = {
      {R"({"seed": 3})", true, "hills_3_320x200.png", 0},
      {R"({"path": "C:\\Pictures\\lake.jpg"})", false, "C:\\Pictures\\lake.jpg", 0},
      {R"({"path": "", "background": 255})", false, "", 255},
      {R"({"monitors": {"\\\\.\\DISPLAY1": "C:\\own.png"}})", false, "C:\\own.png", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wallpaper);
    load(std::string(R"({"monitors": [{"rect": {"x": 0, "y": 0, "w": 320, "h": 200}}], "wallpaper": )") +
         c.wallpaper + "}");
    auto wall = object();
    ASSERT_TRUE(wall);
    const std::string want = c.drawn ? dusk(c.want) : c.want;
    EXPECT_EQ(wall->wallpaper(wall->monitor_device_path_at(0).value()), want);
    EXPECT_EQ(wall->wallpaper(std::nullopt), want);
    EXPECT_EQ(wall->background_color(), c.background);
  }
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "Windows/Web/Wallpaper/Dusk", ec),
                          std::filesystem::directory_iterator()),
            1)
      << "only the drawn case writes a file";

  load(kOneMonitor);
  control::set_wallpaper("");
  EXPECT_EQ(object()->wallpaper(std::nullopt), "");
  control::set_wallpaper("C:\\Pictures\\sea.png");
  EXPECT_EQ(object()->wallpaper(std::nullopt), "C:\\Pictures\\sea.png");
}

}  // namespace
}  // namespace velmoth::platform::desk
