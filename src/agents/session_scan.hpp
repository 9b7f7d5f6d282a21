// One cycle of the agent session monitor: finds the Claude Code and Codex transcripts written in
// the last 30 minutes (in the home folder, and inside WSL through wsl_files), reads the end and
// the start of each, merges the hook relay's last event, decides whether each session is working
// or waiting and since when, and returns the ordered list. Caches in ScanState keep a cycle that
// finds nothing new almost free: a transcript is parsed again only when its size or time changes,
// its start is read once per appearance, and only full cycles list folders.
//
// Never fails: missing folders and unreadable or damaged files are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agents/transcripts.hpp"
#include "agents/wsl_files.hpp"
#include "base/breakable_mutex.hpp"

namespace velmoth {

// One session as the pages see it (the JSON keys are these names, in this order).
struct AgentSession {
  std::string id;
  std::string agent;  // "Claude" or "Codex"
  std::string project;
  std::string place;
  std::optional<std::string> title;
  std::string doing;
  std::string state;  // "working" or "waiting"
  std::uint64_t since = 0;
  bool operator==(const AgentSession&) const = default;
};

// Session id -> (working folder as the transcript gives it, Claude Code flag).
using SessionFolders = std::map<std::string, std::pair<std::string, bool>>;
// Rewritten by every cycle for that cycle's sessions; read by the focusing and agent commands.
Breakable<SessionFolders>& session_folders();
// Session id -> Claude Code session id (the transcript's file name without extension).
Breakable<std::map<std::string, std::string>>& claude_session_ids();

struct FileState {
  std::uint64_t since = 0;
  bool working = false;  // the state last shown
  std::uint8_t held = 0;
};

struct TailCacheEntry {
  std::uint64_t size = 0;
  std::uint64_t time = 0;
  TailInfo info;
};

// Everything a cycle keeps for the next; owned by the monitor thread.
struct ScanState {
  struct Signature {
    bool present = false;
    std::uint64_t size = 0;
    std::uint64_t time_ms = 0;
    bool operator==(const Signature&) const = default;
  };
  std::optional<Signature> events_signature;  // none before the first look
  std::vector<std::string> live_files;        // the last full cycle's candidates
  std::unordered_map<std::string, HeadInfo> heads;
  std::unordered_map<std::string, FileState> files;
  std::unordered_map<std::string, TailCacheEntry> tails;
  std::unordered_map<std::string, std::string> ids;  // path -> session id, kept with `files`
  struct Labels {
    std::optional<std::string> cwd;  // what project and place were worked out from
    std::string project;
    std::string place;
  };
  std::unordered_map<std::string, Labels> labels;  // path -> its labels, kept with `files`
  std::map<std::string, HookEvent> hooks;
  std::map<std::string, std::uint64_t> wsl_sizes;
  std::uint64_t bytes_read = 0;  // transcript bytes read so far (for measuring)
};

// What a cycle reads from outside, so that tests and benchmarks can set it.
struct ScanEnv {
  std::function<std::uint64_t()> now_secs;
  std::string home;         // the profile folder (USERPROFILE)
  std::string events_path;  // events.jsonl and events.1.jsonl in the data folder
  std::string events_old_path;
  std::function<std::vector<WslFileRecord>()> wsl_files;
  std::function<std::optional<std::string>(std::uint64_t now, unsigned days_back)> day_folder;
};
// The running program's: now_secs, home_dir, the data folder's events logs, wsl_files,
// codex_day_folder.
ScanEnv program_scan_env();

// One cycle; `full` lists the folders, otherwise only the live files are looked at again.
std::vector<AgentSession> scan_sessions(ScanState& state, bool full, const ScanEnv& env);

// The session id of a transcript path: SipHash-1-3 (keys 0) over the path's root and the bytes
// of each component, in lower-case hex without leading zeros. Stable across runs.
std::string session_id_for_path(std::string_view path);

// The place label of a working folder: "Home", "Scratch", a folder name, or "" (no folder).
std::string session_place(std::string_view cwd, std::string_view home);

// The rest after "\\wsl.localhost\" or "\\wsl$\" (prefix compared lower-cased), else none.
std::optional<std::string> wsl_path_rest(std::string_view path);

}  // namespace velmoth
