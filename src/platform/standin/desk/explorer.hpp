// The simulated Explorer: the process that owns the desktop window ("Progman"), the main
// taskbar ("Shell_TrayWnd") and one secondary taskbar per further monitor. Whether its
// taskbars are shown and its auto-hide state live in the stand-in machine folder, under a
// file lock, so every process of the program sees and changes the same taskbar. A record that
// does not read as one (not JSON, a member of another type) is set aside as damaged and the
// taskbar keeps the state it has; a record that cannot be written is logged, and this process
// goes on with its own state.
#pragma once

#include <string>

#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {

// Starts Explorer with its windows; shown/auto-hide come from the machine folder's record
// (or stay as set when there is none). Caller holds the lock.
void start_explorer(Desk& k);
// Ends Explorer: its windows go, and with them every app-bar registration of this process.
void stop_explorer(Desk& k);
// Stop and start; the new taskbar is shown and "TaskbarCreated" is posted to every top-level
// window.
void restart_explorer(Desk& k);
// Creates or removes secondary taskbars to match the monitors.
void explorer_follow_monitors(Desk& k);
// Explorer shows its taskbars again, as it does on some changes of its own.
void explorer_reshow(Desk& k);

// The file holding the shared taskbar record.
std::string explorer_state_path(const Desk& k);
// True when the machine folder holds a taskbar record to keep: a sound one, or one that cannot
// be read (never written over). A damaged record is set aside (and logged) first, so the
// answer is then false and the scenario's state is written afresh.
bool explorer_record_kept(Desk& k);

}  // namespace velmoth::platform::desk
