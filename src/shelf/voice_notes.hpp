// Voice notes: the page records the microphone and hands the encoded audio over in pieces; this
// module owns everything on disk. One recording at a time is open, written to "<note>.part" in
// the voice-notes folder and renamed to its note name when finished. A ".part" left behind (the
// program or the page ended mid-way) is an unfinished recording that rec_partials counts and
// rec_recover finishes. Nothing here decodes or inspects the audio.
//
// Answers are short error words the page maps to its texts: "busy" (the recording state's lock
// broke earlier in this process; it stays so), "none", "stamp", "ext", "folder", "low_disk",
// "name", "missing", "big", or the system's text of a failed write, flush, rename or read.
// Finishing and recovering never replace a file: when the note's name was taken meanwhile, the
// next free numbered name is used.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands_gen.hpp"

namespace velmoth::shelf {

// Free space needed to start a recording, and the largest note rec_read answers.
inline constexpr std::uint64_t kRecMinFreeBytes = 209'715'200;
inline constexpr std::uint64_t kRecReadLimit = 209'715'200;

// recFolder of config.json when it is a full path (trimmed), else
// product_folder(Documents)\Recordings. Not created.
std::string voice_notes_folder();

// 1 to 119 bytes, not starting with ".", none of / \ : NUL, extension exactly m4a or webm.
bool rec_name_ok(std::string_view name);

// The trimmed stamp when it is 1 to 32 bytes of ASCII digits, blanks, "-" and "." and not blank.
std::optional<std::string> rec_stamp_ok(std::string_view stamp);

// The first free note path "Note <stamp>.<ext>", then "Note <stamp> <n>.<ext>" for n = 2, 3, ...;
// a name is taken when it, or it with ".part", exists in the folder.
std::string rec_note_path(std::string_view folder, std::string_view stamp, std::string_view ext);

// The path of note `name` in `folder`: "name" for an invalid name, "missing" when it does not
// exist there (or leads out of the folder through a link).
std::expected<std::string, std::string> rec_resolve_name(std::string_view folder, std::string_view name);

// The unfinished recordings of `folder` (regular files "<valid note name>.part"), except
// `excluded`, sorted by name bytes.
std::vector<std::string> rec_partials_scan(std::string_view folder, std::optional<std::string_view> excluded);

// The modal folder picker ("Use this folder"); the chosen folder, or none. Blocks the calling
// thread, in a COM apartment of its own.
std::optional<std::string> pick_folder(std::string_view title);

void install_voice_note_commands(CommandHandlers& h);

// Tests: forgets the open recording (its file is closed, its .part stays).
void reset_voice_notes_for_tests();

}  // namespace velmoth::shelf
