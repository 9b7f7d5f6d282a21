// Test and desk control of the machine's microphone as the web views' pages meet it
// (getUserMedia, the media recorder): whether one is plugged in, and whether Windows lets
// desktop apps use it (Settings, Privacy, Microphone). The program itself makes no decision
// about it: the web view asks Windows, and this is Windows' answer.
//
// - The setting lives in the machine folder's file "microphone": "present", "absent" or
//   "denied" (white space around the word is not part of it), so that a test can prepare a
//   machine before the program starts and every process of the machine reads one answer. No
//   file, a file that cannot be read or any other content reads as "present": the default
//   machine has a microphone that desktop apps may use.
// - The web-view host serves it with Chromium's fake capture device (a tone) and the browser's
//   permission for the program's origin. Each change reaches the running browsers at once:
//   "absent" takes the device out of what the pages list and open (ending the captures that
//   run, as a pulled cable does), "present" puts it back (the pages hear `devicechange` both
//   times), and "denied" ends the captures that run and refuses new ones, as Windows' privacy
//   switch does.
// - An unplug ends every capture running now (the pages' tracks end, as a pulled cable's do);
//   the setting stays, so the microphone is there again at once.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform::standin {

enum class Microphone { present, absent, denied };

// The setting's word and back; nothing for another word.
std::string_view microphone_word(Microphone m);
std::optional<Microphone> microphone_of(std::string_view word);

// The setting now (read from the machine folder at each call).
Microphone microphone();

// What happened to the microphone, as the watcher hears it.
struct MicrophoneChange {
  Microphone now = Microphone::present;
  bool unplugged = false;  // the captures running now end; `now` is the setting as it stays
};

// The running program's side: called on the thread that made the change, after the setting
// was written; it answers once the change reached the pages (or why it could not). One watcher
// at a time; nullptr removes it.
using MicrophoneWatch = std::function<std::expected<void, std::string>(const MicrophoneChange&)>;
void set_microphone_watch(MicrophoneWatch watch);

// Writes the setting and tells the watcher; the error names the file that could not be written
// or what the watcher answered. Without a watcher only the file changes.
std::expected<void, std::string> set_microphone(Microphone m);

// Ends the captures running now through the watcher; an error when there is no running program
// to tell or it could not.
std::expected<void, std::string> unplug_microphone();

}  // namespace velmoth::platform::standin
