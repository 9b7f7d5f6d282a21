/*
 * Leads from a session id to the window its agent runs in. The monitor's maps are copied into
 * targets; the search then tries the process named by a Claude Code session file and falls back to
 * the agent processes working in the folder. Both ways climb from a process through its ancestors
 * and test each against the titled windows. The seams, kept behind one mutex, tell which shells
 * belong to the program's own terminal. Searches that share a SearchScene work from the same
 * snapshot and window list.
 */
#include "agents/agent_windows.hpp"

#include <memory>
#include <mutex>
#include <unordered_set>

#include "agents/session_scan.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

// Function-local statics are built at first use, so the seams can be set or read without depending
// on the initialisation order of other source files.
std::mutex& seams_mutex() {
  static std::mutex m;
  return m;
}
AgentTerminalSeams& seams_slot() {
  static AgentTerminalSeams s;
  return s;
}

constexpr std::size_t kChainMax = 12;
constexpr std::size_t kTitleUnits = 512;

// The creation time of a running process on the file-time scale; none when it cannot be opened.
std::optional<std::uint64_t> process_created(std::uint64_t pid) {
  // The id comes in as 64 bits. Without this test the cast would cut it to another process's id:
  // 4294967300 would become 4.
  if (pid > 0xFFFFFFFFULL) return std::nullopt;
  auto h = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false,
                                        static_cast<std::uint32_t>(pid));
  if (!h) return std::nullopt;
  auto ms = platform::get_process_creation_ms(*h);
  if (!ms) return std::nullopt;
  // A time before 1970 becomes 0 instead of going through the conversion.
  return *ms < 0 ? 0 : filetime_of_unix_ms(*ms);
}

// The agent process that the session file of this Claude Code session names, with the file.
std::optional<SessionFile> matching_session_file(const std::string& claude_session) {
  const std::string folder = claude_sessions_folder();
  auto entries = platform::list_folder(folder);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    if (entry.is_folder || !is_session_file_name(entry.name)) continue;
    auto bytes = platform::read_file(platform::join_path(folder, entry.name), kSessionFileMaxBytes);
    if (!bytes) continue;
    auto file = read_session_file(*bytes);
    if (!file || file->session_id != claude_session) continue;
    // The first file of this session decides.
    const auto created = process_created(file->pid);
    // Windows reuses process ids, so a file left by an ended session may name an unrelated
    // process; the start time must fit too. A file that passes has an id that fits 32 bits, which
    // the cast in claude_session_files relies on.
    if (!created || !start_time_fits(file->proc_start, *created)) return std::nullopt;
    return file;
  }
  return std::nullopt;
}

// Calling an empty std::function throws, so an unset seam is answered as none here.
std::optional<std::uint32_t> seam_session_of(const AgentTerminalSeams& s, std::uint32_t pid) {
  return s.term_session_of_pid ? s.term_session_of_pid(pid) : std::nullopt;
}

}  // namespace

void set_agent_terminal_seams(AgentTerminalSeams seams) {
  std::lock_guard lock(seams_mutex());
  seams_slot() = std::move(seams);
}

// Callers get a copy and call its members after the lock is released, so a slow seam blocks nobody
// and a seam may itself use these two functions without a deadlock.
AgentTerminalSeams agent_terminal_seams() {
  std::lock_guard lock(seams_mutex());
  return seams_slot();
}

// The two maps are copied under their own locks, one after the other, so the locks are never held
// together. A broken folder lock leaves no targets, while a broken id lock only leaves them
// without a Claude Code session. An id given twice yields two targets.
std::vector<AgentTarget> agent_targets(const std::vector<std::string>& ids) {
  SessionFolders folders;
  std::map<std::string, std::string> claude_ids;
  {
    auto f = session_folders().lock();
    if (f.was_broken()) return {};
    folders = *f;
  }
  {
    auto c = claude_session_ids().lock();
    if (!c.was_broken()) claude_ids = *c;
  }
  std::vector<AgentTarget> out;
  for (const auto& id : ids) {
    auto it = folders.find(id);
    if (it == folders.end()) continue;
    AgentTarget t{id, it->second.first, it->second.second, std::nullopt};
    if (auto c = claude_ids.find(id); c != claude_ids.end()) t.claude_session = c->second;
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<AgentTarget> agent_target(const std::string& id) {
  auto targets = agent_targets({id});
  if (targets.empty()) return std::nullopt;
  return std::move(targets.front());
}

std::optional<std::string> claude_session_of(const std::string& id) {
  auto c = claude_session_ids().lock();
  if (c.was_broken()) return std::nullopt;
  auto it = c->find(id);
  if (it == c->end()) return std::nullopt;
  return it->second;
}

std::string claude_sessions_folder() { return home_dir(".claude\\sessions"); }

bool collect_titled_window(platform::Hwnd hwnd, std::vector<TitledWindow>& out) {
  if (!platform::is_window_visible(hwnd)) return true;
  if (platform::get_window(hwnd, platform::kGW_OWNER) != 0) return true;
  if (platform::get_window_long(hwnd, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOOLWINDOW) return true;
  // The cut can split a surrogate pair; the lossy conversion then turns the lone half into U+FFFD.
  std::u16string units = to_utf16(platform::get_window_text(hwnd));
  if (units.size() > kTitleUnits) units.resize(kTitleUnits);
  if (units.empty()) return true;
  out.push_back({from_utf16_lossy(units), hwnd, platform::get_window_thread_process_id(hwnd).process_id});
  return true;
}

std::vector<TitledWindow> titled_windows() {
  std::vector<TitledWindow> out;
  platform::enum_windows([&out](platform::Hwnd h) { return collect_titled_window(h, out); });
  return out;
}

std::vector<std::uint32_t> ancestor_chain(const ProcessTable& table, std::uint32_t pid) {
  std::vector<std::uint32_t> chain;
  std::uint32_t at = pid;
  while (chain.size() < kChainMax) {
    auto it = table.find(at);
    if (it == table.end() || it->second.image == "explorer.exe") break;
    // A recorded parent id may since have been reused, so the links can form a loop.
    if (std::find(chain.begin(), chain.end(), at) != chain.end()) break;
    chain.push_back(at);
    at = it->second.parent;
  }
  return chain;
}

// The nearest process with a titled window wins, even when a farther one has a better title. For
// the chain 40, 30, 20 and own_pid 20, the shell is 30, provided 40 and 30 own no titled window.
// The own_pid test comes before the window test, so the program's other windows are never
// answered, and it ends the climb either way. folder_lower must already be lower-case, since only
// the titles are lowered here.
WindowMatch match_window(
    const std::vector<std::uint32_t>& chain, std::uint32_t own_pid, const std::vector<TitledWindow>& windows,
    std::string_view folder_lower,
    const std::function<std::optional<std::uint32_t>(std::uint32_t)>& term_session_of_pid) {
  // A name of one or two characters would turn up in too many titles to tell windows apart.
  const bool by_title = to_utf32(folder_lower).size() > 2;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] == own_pid) {
      if (i == 0) return std::monostate{};
      const std::uint32_t shell = chain[i - 1];
      if (!term_session_of_pid || !term_session_of_pid(shell)) return std::monostate{};
      return OwnTerminal{shell};
    }
    const TitledWindow* first = nullptr;
    for (const auto& w : windows) {
      if (w.pid != chain[i]) continue;
      if (!first) first = &w;
      if (!by_title) break;
      if (lower_case(w.title).find(folder_lower) != std::string::npos) return w.hwnd;
    }
    if (first) return first->hwnd;
  }
  return std::monostate{};
}

const ProcessTable& SearchScene::processes() {
  if (!processes_) processes_ = process_snapshot();
  return *processes_;
}

const std::vector<TitledWindow>& SearchScene::windows() {
  if (!windows_) windows_ = titled_windows();
  return *windows_;
}

// Failed reads are kept too, so a process that cannot be read is tried once per round. References
// into a std::map stay valid while later ids are added.
const std::optional<ProcessParameters>& SearchScene::parameters(std::uint32_t pid) {
  auto it = parameters_.find(pid);
  if (it == parameters_.end()) it = parameters_.emplace(pid, process_cwd_and_cmdline(pid)).first;
  return it->second;
}

WindowMatch find_agent_process_window(const std::string& folder, bool is_claude, SearchScene& scene) {
  const ProcessTable& table = scene.processes();
  const auto& windows = scene.windows();
  const std::uint32_t own = platform::current_process_id();
  const std::string word = is_claude ? "claude" : "codex";
  const std::string exe = word + ".exe";
  const std::string key = normalise_path_slashes(folder);
  const std::string name = folder_name_lower(folder);
  const auto seams = agent_terminal_seams();
  const auto session_of = [&seams](std::uint32_t pid) { return seam_session_of(seams, pid); };
  for (const auto& [pid, entry] : table) {
    const bool node = entry.image == "node.exe";
    // The image name is tested first, as parameters() has to read from another process.
    if (entry.image != exe && !node) continue;
    const auto& params = scene.parameters(pid);
    if (!params || normalise_path_slashes(params->folder) != key) continue;
    // Any node tool may be working in the folder, so node.exe must also name the agent in its
    // command line.
    if (node && lower_case(params->command_line).find(word) == std::string::npos) continue;
    WindowMatch m = match_window(ancestor_chain(table, pid), own, windows, name, session_of);
    // An agent process without a window does not end the search; another one in the same folder
    // may have one.
    if (!std::holds_alternative<std::monostate>(m)) return m;
  }
  // From here on the title is the only evidence and any other program's window may match, hence
  // the same lower limit of 3 characters as in match_window.
  if (to_utf32(name).size() < 3) return std::monostate{};
  for (const auto& w : windows)
    if (w.pid != own && lower_case(w.title).find(name) != std::string::npos) return w.hwnd;
  return std::monostate{};
}

// The candidates go from the most specific name to the plainest because pick_tab narrows in that
// order. When the session file's process leads to no window, its names stay in the list and the
// search by processes still runs.
AgentSearch claude_session_files(const std::string& folder, bool is_claude,
                                 const std::optional<std::string>& claude_session, SearchScene& scene) {
  AgentSearch out;
  std::optional<SessionFile> file;
  if (is_claude && claude_session) file = matching_session_file(*claude_session);
  if (file) {
    out.tab_candidates.push_back(file->name);
    out.tab_candidates.push_back(folder_name(file->cwd));
  }
  out.tab_candidates.push_back(folder_name(folder));
  if (file) {
    const auto seams = agent_terminal_seams();
    out.match = match_window(ancestor_chain(scene.processes(), static_cast<std::uint32_t>(file->pid)),
                             platform::current_process_id(), scene.windows(), folder_name_lower(folder),
                             [&seams](std::uint32_t pid) { return seam_session_of(seams, pid); });
    if (!std::holds_alternative<std::monostate>(out.match)) return out;
  }
  out.match = find_agent_process_window(folder, is_claude, scene);
  return out;
}

}  // namespace velmoth
