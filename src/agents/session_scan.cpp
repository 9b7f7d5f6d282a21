/*
 * Finds recently written Claude Code and Codex transcripts, local and in WSL, and turns them into
 * sessions with a state, an activity text, a title and a place. A scan collects candidate files,
 * reads the end and the start of each, merges hook events into the result and steadies the state
 * against the scan before. The caller's scan state carries the caches and earlier states, so the
 * same object must be passed each time. Two shared maps, each under its own lock, publish folders
 * and Claude session ids. Caches and maps are pruned before the sorted list is returned.
 */
#include "agents/session_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "agents/claude_settings.hpp"
#include "agents/process_inspection.hpp"
#include "base/clock.hpp"
#include "base/full_case.hpp"
#include "base/siphash.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kRecentSecs = 1800;
constexpr std::size_t kTailWindow = 0x20000;
constexpr std::size_t kWideTailWindow = 0x100000;
constexpr std::size_t kClaudeHead = 0x10000;
constexpr std::size_t kCodexHead = 0x40000;
constexpr std::size_t kIndexLimit = 16 * 1024 * 1024;
constexpr std::size_t kEventsLimit = 4 * 1024 * 1024;
// A turn that cannot be told counts as working up to an age of 20 s; at 21 s the session is left
// out.
constexpr std::uint64_t kUndecidedSecs = 20;
// In whole seconds: a working turn is kept at an age of 600 s and left out at 601 s.
constexpr std::uint64_t kStaleWorkingSecs = 601;
constexpr std::uint64_t kSubagentSecs = 21;

struct Candidate {
  std::string path;
  std::uint64_t time = 0;
  std::optional<std::uint64_t> size;  // from the look that found it (none for WSL records)
};

// A time ahead of the clock gives age 0, where a plain subtraction would wrap to a huge age.
std::uint64_t age_of(std::uint64_t now, std::uint64_t time) { return now > time ? now - time : 0; }

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Runs of separators, and those at either end, yield no empty part: "/a//b\" gives "a" and "b".
std::vector<std::string> parts_of(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string extension_of(std::string_view name) {
  // A dot in first place does not start an extension: ".jsonl" has none, "a.b.jsonl" has "jsonl".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string();
  return std::string(name.substr(dot + 1));
}

std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

bool is_recent_ms(const std::optional<std::uint64_t>& ms, std::uint64_t now) {
  return ms && age_of(now, *ms / 1000) <= kRecentSecs;
}

// The text of a read part: UTF-8 with U+FFFD for invalid bytes.
std::string decoded(std::string_view bytes) { return to_valid_utf8(bytes); }

// The end of a transcript in a window: whole lines only, unless the window holds the whole file.
struct TailRead {
  bool ok = false;
  std::string text;
};
// A 200,000-byte file with a 131,072-byte window is read from offset 68,928. The size comes from
// an earlier look than the bytes, so a changed size starts the read over once with the new one;
// the second read is taken as it is, even if the file changed again.
TailRead read_tail_window(const std::string& path, std::size_t window, std::uint64_t& bytes_read) {
  auto info = platform::file_info(path);
  if (!info) return {};
  std::uint64_t length = info->size;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t offset = length > window ? length - window : 0;
    auto part = platform::read_file_part(path, offset, window, platform::Links::Follow);
    if (!part) return {};
    bytes_read += part->bytes.size();
    if (part->size != length && attempt == 0) {
      length = part->size;  // it grew or shrank between the two looks
      continue;
    }
    std::string text = decoded(part->bytes);
    // With a window smaller than the file the first line may be cut, even within a character, and
    // is dropped. If there is no line feed the text is empty but the read still counts as ok,
    // which lets the caller go on to the wider window.
    if (window < part->size) {
      const std::size_t nl = text.find('\n');
      text = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    }
    return {true, std::move(text)};
  }
  return {};
}

TailInfo read_tail(const std::string& path, bool claude, std::uint64_t& bytes_read) {
  TailInfo info;
  // The 1 MiB window is read only when the 128 KiB one left the turn undetermined; a failed read
  // there also discards what the first gave.
  for (std::size_t window : {kTailWindow, kWideTailWindow}) {
    const TailRead read = read_tail_window(path, window, bytes_read);
    if (!read.ok) return TailInfo{};
    info = claude ? claude_tail(read.text) : codex_tail(read.text);
    if (info.state != TurnState::Undetermined) break;
  }
  return info;
}

HeadInfo read_head(const std::string& path, bool claude, std::uint64_t& bytes_read) {
  auto part = platform::read_file_part(path, 0, claude ? kClaudeHead : kCodexHead, platform::Links::Follow);
  if (!part) return HeadInfo{};
  bytes_read += part->bytes.size();
  const std::string text = decoded(part->bytes);
  return claude ? claude_head(text) : codex_head(text);
}

// Matches ".claude" only as a whole path part: "x\.claude\y" counts, "x\.claude-old\y" and
// "my.claude" do not, and the search goes on after such a miss.
bool is_claude_path(std::string_view path) {
  for (std::size_t at = path.find(".claude"); at != std::string_view::npos;
       at = path.find(".claude", at + 1)) {
    const std::size_t end = at + 7;
    if ((at == 0 || is_sep(path[at - 1])) && (end == path.size() || is_sep(path[end]))) return true;
  }
  return false;
}

// The files of a folder with their last-write times.
struct ListedFile {
  std::string path;
  std::optional<std::uint64_t> ms;
  std::uint64_t size = 0;
};
std::vector<ListedFile> files_in(const std::string& folder) {
  std::vector<ListedFile> out;
  auto entries = platform::list_folder(folder);
  if (!entries) return out;
  for (const auto& e : *entries) {
    if (e.is_folder) continue;
    const std::string path = platform::join_path(folder, e.name);
    auto info = platform::file_info(path);
    if (!info || info->is_folder) continue;
    out.push_back({path, info->last_write_ms, info->size});
  }
  return out;
}

// Claude transcripts are looked for one folder below the projects folder, Codex rollouts in a
// folder per day. Times turn from milliseconds into seconds here, the unit the scan compares in.
std::vector<Candidate> full_candidates(const ScanEnv& env, std::uint64_t now) {
  std::vector<Candidate> out;
  const std::string projects = platform::join_path(env.home, ".claude\\projects");
  if (auto entries = platform::list_folder(projects)) {
    for (const auto& e : *entries) {
      for (const auto& [path, ms, size] : files_in(platform::join_path(projects, e.name))) {
        if (extension_of(platform::file_name(path)) != "jsonl" || !is_recent_ms(ms, now)) continue;
        out.push_back({path, *ms / 1000, size});
      }
    }
  }
  const std::string sessions = platform::join_path(env.home, ".codex\\sessions");
  // The day before is searched too, so a rollout begun before midnight and still being written is
  // found.
  for (unsigned days_back : {0u, 1u}) {
    const auto day = env.day_folder ? env.day_folder(now, days_back) : std::nullopt;
    if (!day) continue;
    for (const auto& [path, ms, size] : files_in(platform::join_path(sessions, *day))) {
      const std::string name = platform::file_name(path);
      if (!name.starts_with("rollout-") || !is_recent_ms(ms, now) || extension_of(name) != "jsonl") continue;
      out.push_back({path, *ms / 1000, size});
    }
  }
  return out;
}

void add_wsl_candidates(std::vector<Candidate>& out, const std::vector<WslFileRecord>& wsl,
                        std::uint64_t now) {
  // The same bound as for local files, since in whole seconds below 1801 means at most 1800.
  for (const auto& r : wsl)
    if (age_of(now, r.modified) < kRecentSecs + 1) out.push_back({r.path, r.modified, std::nullopt});
}

// A missing file gets a default signature instead of none, because none in the scan state means
// that the events were not read yet.
std::optional<ScanState::Signature> events_signature(const ScanEnv& env) {
  auto info = platform::file_info(env.events_path);
  if (!info) return ScanState::Signature{};
  return ScanState::Signature{true, info->size, info->last_write_ms.value_or(0)};
}

void refresh_hooks(ScanState& state, const ScanEnv& env) {
  const auto signature = events_signature(env);
  if (state.events_signature && signature == state.events_signature) return;
  // Taken before the reads: a line appended in between makes the next signature differ, so the
  // logs are read again.
  state.events_signature = signature;
  std::string text;
  if (auto old = platform::read_file(env.events_old_path, kEventsLimit, platform::Links::Follow))
    text = decoded(*old);
  // Keeps an unfinished last line of the old log from running into the first line of the current
  // one.
  text += '\n';
  if (auto now = platform::read_file(env.events_path, kEventsLimit, platform::Links::Follow))
    text += decoded(*now);
  state.hooks = read_hook_lines(text);
}

// Any entry of the sub-agents folder written less than 21 s ago.
bool recent_subagent(const std::string& transcript, std::uint64_t now) {
  // The path must end in ".jsonl", whose 6 characters are cut: "p\abc.jsonl" leads to
  // "p\abc\subagents".
  const std::string folder = platform::join_path(transcript.substr(0, transcript.size() - 6), "subagents");
  auto entries = platform::list_folder(folder);
  if (!entries) return false;
  for (const auto& e : *entries) {
    auto info = platform::file_info(platform::join_path(folder, e.name));
    if (info && info->last_write_ms && age_of(now, *info->last_write_ms / 1000) < kSubagentSecs) return true;
  }
  return false;
}

// The first part is the distribution's name: "Distro\home\ann\repo" gives "/home/ann",
// "Distro\root\x" gives "/root", and other places give an empty home.
std::string wsl_home(std::string_view rest) {
  const auto parts = parts_of(rest);
  if (parts.size() >= 2 && parts[1] == "root") return "/root";
  if (parts.size() >= 3 && parts[1] == "home") return "/home/" + parts[2];
  return std::string();
}

bool is_hex_or_dash(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Both kinds of slash become one, so the folder "/home/ann/" and the home "/home/ann" give the
// same key.
std::string place_key(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return lower_case_full(out);
}

}  // namespace

Breakable<SessionFolders>& session_folders() {
  static Breakable<SessionFolders> folders;
  return folders;
}

Breakable<std::map<std::string, std::string>>& claude_session_ids() {
  static Breakable<std::map<std::string, std::string>> ids;
  return ids;
}

// What is left starts with the distribution's name: "\\WSL$\Distro\home\ann" gives
// "Distro\home\ann".
std::optional<std::string> wsl_path_rest(std::string_view path) {
  for (std::string_view prefix : {std::string_view("\\\\wsl.localhost\\"), std::string_view("\\\\wsl$\\")}) {
    if (path.size() >= prefix.size() && equals_ignoring_ascii_case(path.substr(0, prefix.size()), prefix))
      return std::string(path.substr(prefix.size()));
  }
  return std::nullopt;
}

// Behind the drive or the two leading separators the path is hashed by parts, so "C:/a//b" and
// "C:\a\b" give the same id. Letter case counts.
std::string session_id_for_path(std::string_view path) {
  SipHash13 hash(0, 0);
  std::size_t root = 0;
  if (path.size() >= 2 && path[1] == ':')
    root = 2;
  else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1]))
    root = 2;
  hash.feed(path.substr(0, root));
  for (const auto& part : parts_of(path.substr(root))) {
    hash.feed(part);
    hash.feed(std::string_view("\0", 1));  // keeps "a\bc" and "ab\c" apart
  }
  return fmt::format("{:x}", hash.finish());
}

// Picks the name to show for a folder. Home is tested first; below a temporary or Codex documents
// folder the first telling part from the left is taken; elsewhere it is the last part not named
// like a scratch folder.
std::string session_place(std::string_view cwd, std::string_view home) {
  static constexpr std::array<std::string_view, 9> kGeneric = {
      "claude", "codex", "scratchpad", "scratch", "tmp", "temp", "local", "appdata", "documents"};
  static constexpr std::array<std::string_view, 4> kScratch = {"scratchpad", "scratch", "tmp", "temp"};
  const auto in = [](const auto& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  if (cwd.empty()) return std::string();
  if (place_key(cwd) == place_key(home)) return "Home";
  const auto parts = parts_of(cwd);
  std::vector<std::string> lower;
  for (const auto& p : parts) lower.push_back(lower_case_full(p));
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (lower[i] == "temp" || lower[i] == "tmp") {
      // The walk starts behind the first such part; the "documents", "codex" pair is looked for
      // only when there is none.
      start = i + 1;
      break;
    }
  if (!start && parts.size() >= 2)
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      if (lower[i] == "documents" && lower[i + 1] == "codex") {
        start = i + 2;
        break;
      }
  if (start) {
    for (std::size_t i = *start; i < parts.size(); ++i) {
      // Generic names, names under 3 characters, names made of digits, "-" and "_", and
      // hexadecimal names of 8 bytes or more are passed over.
      // "C:\Temp\claude\12345678-abcd\myproj" gives "myproj"; "cafe" would be kept, being only 4
      // long.
      if (in(kGeneric, lower[i])) continue;
      const std::u32string chars = to_utf32(parts[i]);
      if (chars.size() < 3) continue;
      if (std::all_of(chars.begin(), chars.end(),
                      [](char32_t c) { return (c >= '0' && c <= '9') || c == '-' || c == '_'; }))
        continue;
      if (parts[i].size() >= 8 && std::all_of(chars.begin(), chars.end(), is_hex_or_dash)) continue;
      return parts[i];
    }
    return "Scratch";
  }
  if (parts.empty()) return std::string();
  // Goes from the last part down to the second, so "C:\work\repo\scratch" gives "repo". Stopping
  // at 1 keeps the unsigned index from wrapping, and part 0 is the fallback.
  for (std::size_t i = parts.size() - 1; i >= 1; --i)
    if (!in(kScratch, lower[i])) return parts[i];
  return parts[0];
}

ScanEnv program_scan_env() {
  ScanEnv env;
  env.now_secs = [] { return now_secs(); };
  env.home = home_dir("");
  while (env.home.size() > 3 && is_sep(env.home.back())) env.home.pop_back();
  env.events_path = events_log_path();
  env.events_old_path = events_log_old_path();
  env.wsl_files = wsl_files_copy;
  env.day_folder = codex_day_folder;
  return env;
}

std::vector<AgentSession> scan_sessions(ScanState& state, bool full, const ScanEnv& env) {
  // Ages of turns are measured from this moment, the recency of files from a second reading of the
  // clock once the hooks and WSL records are in.
  const std::uint64_t now = env.now_secs();
  refresh_hooks(state, env);
  const std::vector<WslFileRecord> wsl = env.wsl_files ? env.wsl_files() : std::vector<WslFileRecord>{};
  state.wsl_sizes.clear();
  for (const auto& r : wsl) state.wsl_sizes[r.path] = r.size;
  const std::uint64_t recent_now = env.now_secs();

  std::vector<Candidate> candidates;
  if (full) {
    candidates = full_candidates(env, recent_now);
  } else {
    // A partial scan looks again only at files the last full scan found, so a new local transcript
    // waits for the next full one. WSL paths are skipped because their records are added in both
    // kinds of scan.
    for (const auto& path : state.live_files) {
      if (wsl_path_rest(path)) continue;
      auto info = platform::file_info(path);
      if (!info || info->is_folder || !is_recent_ms(info->last_write_ms, recent_now)) continue;
      if (extension_of(platform::file_name(path)) != "jsonl") continue;
      candidates.push_back({path, *info->last_write_ms / 1000, info->size});
    }
  }
  add_wsl_candidates(candidates, wsl, recent_now);
  if (full) {
    // Filled before the sessions are judged, so the list also holds files that give no session now
    // but may in a later partial scan.
    state.live_files.clear();
    for (const auto& c : candidates) state.live_files.push_back(c.path);
  }

  std::optional<std::map<std::string, std::string>> codex_index;
  std::vector<AgentSession> result;
  // The views point into candidates, which must not change from here on.
  std::unordered_set<std::string_view> kept;
  for (const auto& c : candidates) {
    const bool claude = is_claude_path(c.path);
    const auto rest = wsl_path_rest(c.path);
    std::optional<std::uint64_t> size;
    if (rest) {
      if (auto it = state.wsl_sizes.find(c.path); it != state.wsl_sizes.end()) size = it->second;
    } else {
      size = c.size;  // read with the file's time when it was found
    }
    TailInfo tail;
    auto cached = state.tails.find(c.path);
    // A cached tail counts only if size and time are both unchanged; without a size the file is
    // read anew.
    if (size && cached != state.tails.end() && cached->second.size == *size &&
        cached->second.time == c.time) {
      tail = cached->second.info;
    } else {
      tail = read_tail(c.path, claude, state.bytes_read);
      // A tail that told nothing is not stored, so the next scan tries the file again even when it
      // is unchanged.
      const bool empty = tail.state == TurnState::Undetermined && !tail.cwd && !tail.title && !tail.activity;
      if (size && !empty) state.tails[c.path] = TailCacheEntry{*size, c.time, tail};
    }
    HeadInfo head;
    // The start of a transcript is not checked for changes: once read, it is used for as long as
    // the path stays in the live list.
    if (auto h = state.heads.find(c.path); h != state.heads.end()) {
      head = h->second;
    } else {
      head = read_head(c.path, claude, state.bytes_read);
      state.heads[c.path] = head;
    }
    const std::string file = platform::file_name(c.path);
    const std::string stem = stem_of(file);
    std::optional<std::string> title;
    std::optional<std::string> cwd;
    if (claude) {
      title = tail.title ? tail.title : head.first_prompt;
      cwd = tail.cwd;
    } else {
      // The index is read at most once a scan, and only when a Codex file is met. A failed read
      // leaves an empty map, so it is not tried again for the next file.
      if (!codex_index) {
        auto text = platform::read_file(platform::join_path(env.home, ".codex\\session_index.jsonl"),
                                        kIndexLimit, platform::Links::Follow);
        codex_index = text ? read_codex_index(decoded(*text)) : std::map<std::string, std::string>{};
      }
      if (auto it = codex_index->find(codex_session_key(stem)); it != codex_index->end())
        title = it->second;
      else
        title = head.first_prompt;
      cwd = head.cwd;
    }
    TurnState turn = tail.state;
    std::optional<std::string> activity = tail.activity;
    bool applied = false;
    std::uint64_t event_time = 0;
    if (claude) {
      // A transcript can rest while its sub-agents still write, and the session then counts as
      // working. This comes before the hook merge, which takes the corrected turn as its input.
      if (turn == TurnState::Waiting && !rest && recent_subagent(c.path, now)) {
        turn = TurnState::Working;
        activity = "Running agents";
      }
      if (auto hook = state.hooks.find(stem); hook != state.hooks.end()) {
        HookMerge m = merge_hook_event(hook->second, c.time, turn, activity);
        // Skipping here keeps the path out of the kept set, so its earlier state, id and labels
        // are pruned below.
        if (m.drop) continue;
        turn = m.state;
        activity = std::move(m.activity);
        applied = m.applied;
        event_time = m.event_time;
      }
    }
    const std::uint64_t age = age_of(now, c.time);
    if (turn == TurnState::Undetermined) {
      if (age > kUndecidedSecs) continue;
      turn = TurnState::Working;
    } else if (turn == TurnState::Working && age >= kStaleWorkingSecs) {
      continue;
    }
    const bool turn_working = turn == TurnState::Working;
    const auto prev_it = state.files.find(c.path);
    const std::optional<FileState> prev =
        prev_it == state.files.end() ? std::nullopt : std::optional<FileState>(prev_it->second);
    FileState next;
    // A change from working to waiting seen only in the transcript is held back for one scan: the
    // first waiting result still shows as working with held at 1, the second shows as waiting, and
    // a working one between them starts the count over. A state that a hook event decided shows at
    // once.
    if (applied) {
      next.working = turn_working;
    } else if (prev && prev->working && !turn_working && prev->held == 0) {
      next.working = true;
      next.held = 1;
    } else {
      next.working = turn_working;
    }
    // The start time stays as long as the shown state does. A wait begins at the event or the last
    // write, not at this scan, so the scan held back above does not shorten it; work begins now.
    if (prev && prev->working == next.working)
      next.since = prev->since;
    else if (!next.working)
      next.since = applied ? event_time : c.time;
    else
      next.since = now;
    state.files[c.path] = next;

    AgentSession s;
    auto known_id = state.ids.find(c.path);
    if (known_id == state.ids.end()) known_id = state.ids.emplace(c.path, session_id_for_path(c.path)).first;
    s.id = known_id->second;
    s.agent = claude ? "Claude" : "Codex";
    auto labels = state.labels.find(c.path);
    if (labels == state.labels.end() || labels->second.cwd != cwd) {
      ScanState::Labels made;
      made.cwd = cwd;
      made.project = cwd ? folder_name(*cwd) : std::string();
      // Without a usable folder name the transcript's own folder stands in, and "?" when that has
      // no name either.
      if (made.project.empty()) {
        made.project = folder_name(platform::parent_path(c.path));
        if (made.project.empty()) made.project = "?";
      }
      const std::string home = rest ? wsl_home(*rest) : env.home;
      made.place = session_place(cwd.value_or(std::string()), home);
      if (made.place.empty()) made.place = made.project;
      // The distribution's name is the rest up to its first backslash, which gives a place such as
      // "repo (Distro)".
      if (rest) made.place += " (" + rest->substr(0, rest->find('\\')) + ")";
      labels = state.labels.insert_or_assign(c.path, std::move(made)).first;
    }
    s.project = labels->second.project;
    s.place = labels->second.place;
    if (next.working) {
      s.doing = activity ? *activity : "Thinking";
    } else if (applied) {
      // After a hook event a waiting session passes on just these two texts and otherwise reads as
      // done.
      s.doing = activity && (*activity == "Waiting for you" || *activity == "Needs you") ? *activity : "Done";
    } else {
      s.doing = "Waiting for you";
    }
    s.title = title;
    s.state = next.working ? "working" : "waiting";
    s.since = next.since;
    {
      auto folders = session_folders().lock();
      // A broken lock skips only the shared map; the session is still listed.
      if (!folders.was_broken()) (*folders)[s.id] = {cwd.value_or(std::string()), claude};
    }
    if (claude && !file.empty()) {
      auto ids = claude_session_ids().lock();
      if (!ids.was_broken()) (*ids)[s.id] = stem;
    }
    kept.insert(c.path);
    result.push_back(std::move(s));
  }

  // Pruning.
  std::erase_if(state.files, [&](const auto& e) { return !kept.contains(e.first); });
  std::erase_if(state.ids, [&](const auto& e) { return !kept.contains(e.first); });
  std::erase_if(state.labels, [&](const auto& e) { return !kept.contains(e.first); });
  std::unordered_set<std::string_view> candidate_paths;
  for (const auto& c : candidates) candidate_paths.insert(c.path);
  // Tails are kept for each candidate, not just for listed sessions, so a file left out this time
  // need not be parsed again while it is unchanged.
  std::erase_if(state.tails, [&](const auto& e) { return !candidate_paths.contains(e.first); });
  const std::unordered_set<std::string_view> live(state.live_files.begin(), state.live_files.end());
  // A WSL file that turned up since the last full scan is not in the live list yet, so its head is
  // read again next time.
  std::erase_if(state.heads, [&](const auto& e) { return !live.contains(e.first); });
  // These views point into the result's own texts, so the shared maps must be pruned before the
  // sort moves the elements.
  std::unordered_set<std::string_view> ids;
  for (const auto& s : result) ids.insert(s.id);
  {
    auto folders = session_folders().lock();
    if (!folders.was_broken()) std::erase_if(*folders, [&](const auto& e) { return !ids.contains(e.first); });
  }
  {
    auto claude_ids = claude_session_ids().lock();
    if (!claude_ids.was_broken())
      std::erase_if(*claude_ids, [&](const auto& e) { return !ids.contains(e.first); });
  }

  // Working sessions come first, then order goes by project and the earlier start. Ties keep the
  // order of the candidates, which matters because the monitor compares lists by position.
  std::stable_sort(result.begin(), result.end(), [](const AgentSession& a, const AgentSession& b) {
    const bool aw = a.state == "working", bw = b.state == "working";
    if (aw != bw) return aw;
    if (a.project != b.project) return a.project < b.project;
    return a.since < b.since;
  });
  return result;
}

}  // namespace velmoth
