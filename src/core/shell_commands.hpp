// Small commands that each do one thing with the shell or the session: open a web address,
// give the calling window the keyboard focus, quit, lock the computer, the user's first name
// for a greeting, open the data folder. Shell failures are swallowed: the page gets null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

// Set by `quit` (and by a second start that asks the running program to quit); never cleared.
bool quit_requested();
void set_quit_requested();

// The first name by the greeting rules, from a display name as Windows gives it.
std::optional<std::string> first_name_of(std::string_view display_name);
// The user's first name, asked of the system once per process (also when there is none).
std::optional<std::string> user_display_name();

void open_url_command(const std::string& url);
void focus_top_command(const std::string& label);
void quit_command();
void lock_pc_command();
Json display_name_command();
void open_data_folder_command();

// Tests only: forget the cached first name.
void forget_display_name_for_tests();

}  // namespace velmoth
