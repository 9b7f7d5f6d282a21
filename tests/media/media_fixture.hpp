// A fresh machine with no players, no audio devices and no battery, the media cells and the
// last-track cell empty, COM entered on the test's thread and the media wait short, so that a
// hanging player costs a test 100 ms.
#pragma once

#include <chrono>

#include "media/last_track.hpp"
#include "media/media_sessions.hpp"
#include "platform/com.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::test {

namespace media = platform::desk::media;
namespace audio = platform::desk::audio;

class MediaTest : public StandinTest {
 protected:
  MediaTest() {
    media::reset_media();
    audio::reset_audio();
    reset_media_cells();
    reset_last_track_cell();
    set_media_wait_for_tests(std::chrono::milliseconds(100));
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
  }
  ~MediaTest() override {
    set_media_wait_for_tests(kMediaWait);
    media::reset_media();
    audio::reset_audio();
  }

  static media::SimMediaSession player(std::string app_id, std::string title, int status = 4) {
    media::SimMediaSession s;
    s.app_id = std::move(app_id);
    s.title = std::move(title);
    s.status = status;
    return s;
  }
};

}  // namespace velmoth::test
