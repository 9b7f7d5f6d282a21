// Bringing an agent's terminal to the front: a console or terminal window is restored and made
// the foreground window; in Windows Terminal the agent's tab is picked by name and selected
// through UI Automation; for a tab of the program's own terminal, `term-focus` tells the
// terminal page to show it. The same search answers whether the agent's terminal is in front.
//
// Every failure folds into false (nothing found) or, for the tab selection, into leaving the
// window on the tab it showed. Nothing logs. These calls read other processes and may wait up to
// 1.5 s per automation call on a hung Windows Terminal: run them on a blocking worker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth {

// The indices of `in_play`, in order, whose lower-case name contains `text`.
std::vector<std::size_t> tab_names_containing(const std::vector<std::string>& names_lower,
                                              const std::vector<std::size_t>& in_play, std::string_view text);
// The tab the candidates pick: each candidate (trimmed, lower-cased, skipped below 3 characters)
// narrows the tabs in play to those containing it; a single match answers, no match leaves the
// field as it was. None when the candidates run out first.
std::optional<std::size_t> pick_tab(const std::vector<std::string>& tab_names,
                                    const std::vector<std::string>& candidates);

// Restores the window when minimised (without waiting), then asks for the foreground.
void bring_to_front(platform::Hwnd hwnd);
// Selects the picked tab of a Windows Terminal window through UI Automation, on the calling
// thread (which joins the multi-threaded apartment and stays in it). Silent on every failure.
void select_terminal_tab(platform::Hwnd hwnd, const std::vector<std::string>& candidates);
// The program's terminal window; none when it is not open.
std::optional<platform::Hwnd> terminal_window_handle();

// True when a window was found and brought forward (a tab selected or not), or the agent's tab of
// the program's own terminal was shown; false when nothing was found.
bool focus_agent_terminal(const std::string& folder, bool is_claude,
                          const std::optional<std::string>& claude_session);
// Whether the agent's terminal is the foreground window (for the program's own terminal: its
// window in front and the agent's tab the active one). Session files are not read.
bool agent_in_front(const std::string& folder, bool is_claude);

}  // namespace velmoth
