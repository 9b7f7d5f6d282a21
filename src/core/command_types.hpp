// The shapes of the command table: how each command runs, the kinds of its arguments and its
// flags, and the decoded forms of the structured argument kinds. The table itself is
// generated from src/core/commands.table into core/commands_gen.hpp; a call and its reply are
// core/command_call.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/command_call.hpp"

namespace velmoth {

enum class CommandKind : std::uint8_t {
  sync,              // runs on the main thread inside the dispatcher call
  async,             // detached task on the async run time
  dispatcher,        // handled by the dispatcher on the main thread
  dispatcher_async,  // handled by the dispatcher, which starts a detached task
  in_order           // a task of the run time's in-order queue: one at a time, in call order
};

inline bool runs_as_task(CommandKind k) {
  return k == CommandKind::async || k == CommandKind::dispatcher_async || k == CommandKind::in_order;
}

enum class ArgKind : std::uint8_t {
  string,
  boolean,
  i64,
  u8,
  u16,
  u32,
  u64,
  f64,
  f32,
  json,
  strings,       // array of strings
  bytes,         // array of numbers 0..255
  channel,       // a streaming reply channel, sent as its text form
  hwnds,         // array of window handles (signed 64-bit)
  pairs,         // array of [integer, integer]
  rects,         // array of [x, y, w, h] numbers
  menu_items,    // array of menu item objects, decoded by the owner
  rule,          // object {agent, cwd, tool, subject} of strings
  array,         // any JSON array
  status_items,  // array of {service: string, note: string, ok: bool}
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::string_view owner;  // source folder of the module that serves it
  std::span<const ArgSpec> args;
  bool raw_reply;  // answers raw bytes on success
  bool raw_body;   // takes raw bytes instead of an argument object
  bool window;     // acts on its calling window
};

// Decoded forms of the structured argument kinds.
struct RuleArg {
  std::string agent, cwd, tool, subject;
};
struct StatusItemArg {
  std::string service, note;
  bool ok = false;
};

}  // namespace velmoth
