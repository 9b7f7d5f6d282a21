// What the pages see of the shelf: the list (`ShelfState`, the answer of shelf_list and the
// payload of the `shelf` event) with each visible item's end, thumbnail flag and associated
// program; the thumbnails made when an item is created; and `shelf_changed`, the one call every
// writer makes after a change: it sends the list to the vask and wakes the sweep thread.
//
// Threads: any. shelf_changed builds and sends under one lock of its own, so that lists reach
// the vask in the order they were built (an older list never follows a newer one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

struct ShelfStateItem {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::int64_t added = 0;
  bool pinned = false;
  std::optional<std::int64_t> ends;
  bool thumb = false;
  std::string app;  // the program associated with the name's extension; empty for none
};

struct ShelfState {
  std::vector<ShelfStateItem> items;  // visible items, newest first
  std::uint64_t busy = 0;             // files admitted and not yet finished
  std::uint64_t held = 0;             // bytes of every item (hidden ones too) plus copies in flight
  std::uint64_t cap = SHELF_CAP;
};

// The list of the shelf folder `dir`.
ShelfState shelf_list_state(std::string_view dir);
// {"items":[{"id","name","size","added","pinned","ends","thumb","app"}...],"busy","held","cap"}.
Json shelf_state_json(const ShelfState& state);

// The program associated with a file name's extension (lower-cased, with its dot), looked up
// once per extension for the process's life; empty for a name without extension (".gitignore"
// has none) or a type without a program.
std::string shelf_app_for(std::string_view name);

// Makes `.thumb.png` in `folder` from the shell's picture of `file` (256 px, larger allowed) on
// the STA worker, waiting for it. A picture that cannot be had leaves no thumbnail. Never from
// a task of the async run time.
void shelf_thumbnail(std::string_view folder, const std::string& file);

// Sends the list of shelf_dir() as `shelf` to the window `top`, then wakes the sweep thread
// (when it runs).
void shelf_changed(CoreServices& app);
// The same without the wake: for the sweep thread itself.
void send_shelf_list(CoreServices& app);

// The sweep thread's wake, set once by the sweep's start.
void set_shelf_wake(std::function<void()> wake);

}  // namespace velmoth::shelf
