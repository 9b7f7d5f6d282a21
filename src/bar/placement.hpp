// Bar placement: the pages say how large their windows are and how thick a strip of the screen
// each keeps free (page pixels); the native side turns these into physical pixels, reserves the
// strip and moves the window. Commands `place` (dock windows), `place_top_bar` (vask windows),
// `set_top_bar` and `dock_feed`, all synchronous on the main thread, answering null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bar/bars.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

// round(value x scale), halves away from zero, saturated to i32; not-a-number gives 0.
std::int32_t page_to_px(double value, double scale);

// "left" 1, "right" 2, anything else or nothing 0 (bottom); exact comparison.
Edge place_edge(const std::optional<std::string>& edge);
// Exactly "left".
bool place_align_left(const std::optional<std::string>& align);

// The bodies of the commands; `label` is the calling window's.
void place(Bars& bars, const std::string& label, double w, double h, double reserve,
           const std::optional<std::string>& edge, const std::optional<std::string>& align);
void place_top_bar(Bars& bars, const std::string& label, double w, double h, double reserve);
void set_top_bar(Bars& bars, bool on);
void dock_feed(Bars& bars, bool on);

void install_placement_commands(CommandHandlers& h, std::shared_ptr<Bars> bars);

}  // namespace velmoth
