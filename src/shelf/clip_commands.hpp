// The clipboard history's commands (clip_list, clip_thumb, clip_pin, clip_remove, clip_clear,
// clip_copy) and the `clip` event to the vask, whose payload is the list clip_list answers: per
// entry id, kind, added, pinned, size, a preview of at most 160 characters (texts) and the
// picture's size. Full texts and hashes never leave this side.
//
// Pin, remove and clear save the index before they delete any file; a failed save deletes
// nothing, logs "clipboard history: could not save" and answers its error text.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "shelf/clip_store.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// The preview of a text: trimmed, its first 160 characters, controls shown as blanks.
std::string clip_preview(std::string_view text);

// The list (empty while clipHistory is off), built under the history lock.
Json clip_list_build(CoreServices& app);
// Sends `clip` with that list to the vask.
void emit_clip_list(CoreServices& app);

// The DIB clip_copy puts on the clipboard for a picture: 24-bit, bottom-up, rows padded to 4.
std::string clip_dib_of(const RgbPicture& picture);

void install_clip_commands(CommandHandlers& h);

}  // namespace velmoth::shelf
