// The vask's page stores: five JSON texts that the pages build and read themselves (tasks, the
// note, the alarms, and the AI card's day and history records), one file each in the data
// folder. The native side checks only each text's outer shape and size, never its inside.
//
// Loads never fail: a missing file answers the store's default text (and creates nothing); a
// damaged one (not UTF-8, empty after its byte-order marks, failing the shape, unreadable after
// the retries) is kept aside as "<file>.bad" (an older .bad copy is kept too, under a
// time-stamped name), logged, raised as the notice store_damaged (tasks, note, alarms) and
// answered with the default. A save writes the text byte for byte (atomic replace) and tells
// every window ("tasks", "note", "alarms"); the usage stores send nothing.
//
// alarm_sound plays the looping alarm alias while an alarm goes off; alarm_playing() says
// whether it plays (other alarm sounds, such as chimes, stay quiet meanwhile).
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands_gen.hpp"
#include "core/events.hpp"

namespace velmoth::day {

struct PageStore {
  std::string_view file;           // "tasks.json"
  std::string_view fallback;       // the default answer, compact JSON
  std::string_view notice_detail;  // store_damaged's detail; empty: no notice
  std::string_view event;          // sent to every window after a save; empty: none
  std::string_view shape_error;    // the save's answer for a text of the wrong shape
  bool (*shape_ok)(std::string_view text);
};

// The outer shapes (byte length first, then one whole JSON value; a repeated member: the last
// counts).
bool tasks_shape_ok(std::string_view text);       // an array, <= 1,000,000 bytes
bool note_shape_ok(std::string_view text);        // an object whose "text" is a string, <= 200,000
bool alarms_shape_ok(std::string_view text);      // an object whose "alarms" is an array, <= 200,000
bool usage_day_shape_ok(std::string_view text);   // an object, <= 100,000
bool usage_hist_shape_ok(std::string_view text);  // an object of arrays only, <= 65,536

extern const PageStore kTasksStore, kNoteStore, kAlarmsStore, kUsageDayStore, kUsageHistStore;

// The store's text, or its default (see above).
std::string load_page_store(const PageStore& store);
// The shape error, the system's description of a failed write, or none after the write (and the
// store's event to every window).
std::optional<std::string> save_page_store(const PageStore& store, std::string_view text,
                                           const EventOutlet& events);

// True while the looping alarm sound plays.
std::atomic<bool>& alarm_playing();
// Starts the looping alarm ("Notification.Looping.Alarm") when `on` and it is not playing; stops
// it when not `on` and it plays; nothing otherwise (one atomic swap decides).
void alarm_sound(bool on);

void install_page_store_commands(CommandHandlers& h);

}  // namespace velmoth::day
