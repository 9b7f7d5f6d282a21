#include "bar/placement.hpp"

namespace velmoth {

// Not built yet.
std::int32_t page_to_px(double, double) { return 0; }
Edge place_edge(const std::optional<std::string>&) { return Edge::bottom; }
bool place_align_left(const std::optional<std::string>&) { return false; }
void place(Bars&, const std::string&, double, double, double, const std::optional<std::string>&,
           const std::optional<std::string>&) {}
void place_top_bar(Bars&, const std::string&, double, double, double) {}
void set_top_bar(Bars&, bool) {}
void dock_feed(Bars&, bool) {}
void install_placement_commands(CommandHandlers&, std::shared_ptr<Bars>) {}

}  // namespace velmoth
