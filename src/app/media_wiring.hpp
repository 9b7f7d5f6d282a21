// What the media services get from the rest of the program: the window list and the raise of
// a window for `media_front`, and the live feed's outlets (events, the bars' switches, the
// full-screen state, the notice "audio").
#pragma once

#include <memory>

#include "media/app_audio.hpp"
#include "media/brightness_watch.hpp"
#include "media/live_feed.hpp"
#include "media/media_commands.hpp"
#include "media/volume_osd.hpp"

namespace velmoth {

class Application;
struct Bars;

MediaWindowHooks program_media_window_hooks();
FeedOutlets live_feed_outlets(Application& app, std::shared_ptr<Bars> bars);
AppAudioHooks app_audio_hooks(Application& app, std::shared_ptr<Bars> bars);
// What the device notification does besides waking the feed and the watcher when the default
// output changes: the volume pop-up resolves its endpoint again.
std::function<void()> on_default_output_changed();
// The volume and brightness pop-ups run on builds 0 (unknown) and 22000 on.
bool own_popups_wanted();
std::expected<void, std::string> start_volume_osd(Application& app, std::shared_ptr<Bars> bars);
std::expected<void, std::string> start_brightness(Application& app);

}  // namespace velmoth
