// Small commands that each do one thing with the shell or the session: open a web address,
// give the calling window the keyboard focus, quit, lock the computer, the user's first name
// for a greeting, open the data folder. Shell failures are swallowed: the page gets null.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

struct CoreServices;

// The first name by the greeting rules, from a display name as Windows gives it.
std::optional<std::string> first_name_of(std::string_view display_name);

// The user's first name, asked of the system once (also when there is none) and kept for the
// application's life. Any thread.
class DisplayNameCache {
 public:
  std::optional<std::string> get();

 private:
  std::mutex mutex_;
  std::optional<std::optional<std::string>> name_;  // outer: asked yet
};

void open_url_command(const std::string& url);
// Asks the shell to give the keyboard focus to the window `label`.
void focus_top_command(CoreServices& services, const std::string& label);
// Sets the quit flag, then asks the shell to exit with code 0.
void quit_command(CoreServices& services);
void lock_pc_command();
Json display_name_command(CoreServices& services);
void open_data_folder_command();

// Explorer opens the folder that holds `path` with that file or folder selected. Failures are
// not reported. Needs a thread with COM (the STA worker).
void show_in_folder(std::string_view path);

}  // namespace velmoth
