// Test control of the stand-in's clipboard, standing for other programs and for a person who
// looks at what it holds: its formats with their bytes, formats set as a named program, and the
// clipboard held open by another program for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.hpp"

namespace velmoth::platform::standin {

struct ClipboardFormatSeen {
  std::uint32_t format = 0;
  std::string name;  // registered name, or the standard format's name ("CF_HDROP")
  std::vector<std::uint8_t> bytes;
  bool synthesised = false;  // answered from another format (CF_DIB from CF_BITMAP)
};

struct ClipboardSeen {
  std::uint32_t sequence = 0;
  Hwnd owner = 0;
  std::string program;  // the named program that set it through set_clipboard_as; else empty
  std::vector<ClipboardFormatSeen> formats;
};

// What the clipboard holds now (a bitmap as CF_DIB bytes).
ClipboardSeen clipboard_contents();
// Another program named `program` empties the clipboard and puts these formats on it.
void set_clipboard_as(const std::string& program,
                      const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats);
// The same, set by a window of a program (which becomes the clipboard's owner, GetClipboardOwner).
void set_clipboard_from_window(
    Hwnd owner, const std::string& program,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats);
// Another program holds the clipboard open for `how_long`: OpenClipboard fails meanwhile.
void hold_clipboard_open(std::chrono::milliseconds how_long);
// Empties the clipboard, lets go of a hold and forgets its listeners.
void reset_clipboard();

}  // namespace velmoth::platform::standin
