/*
 * Fetches JSON over HTTP and builds two GitHub answers from it, using a token obtained by running
 * the gh program. Each request passes through send_json, which turns transport, status and parse
 * failures into short texts. gh_inbox runs gh anew on each call and reports failures in its note,
 * while gh_actions reuses a cached token and gives up with null on a failed request. gh_actions
 * keeps no list of runs itself: the caller passes in the runs it follows and gets back those still
 * running and those done.
 */
#include "services/github.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "services/connections.hpp"
#include "services/service_readers.hpp"

namespace velmoth {

namespace {

constexpr std::chrono::milliseconds kRequestTimeout{10'000};
constexpr std::chrono::seconds kTokenKept{600};
constexpr std::chrono::seconds kCliLimit{30};
constexpr std::string_view kGithubWebHost = "github.com";
constexpr std::size_t kMaxCliOutput = 64u << 10;
// Serves both as the size of the notifications page and as the count from which gh_inbox reports
// "more", so the two cannot drift apart.
constexpr unsigned kPageSize = 50;

// The mutex guards both fields, and the time has a meaning only while a token is set. The steady
// clock keeps the token's age right when the system time is changed.
struct TokenCache {
  std::mutex mutex;
  std::optional<std::string> token;
  std::chrono::steady_clock::time_point at;
};

TokenCache& token_cache() {
  static TokenCache cache;
  return cache;
}

// The path is appended as it stands, so callers pass it with its leading "/" and with anything
// variable in it already checked or encoded.
std::expected<Json, std::string> github_get(std::string_view path, std::string_view token) {
  return send_json(github_headers(std::string(kGithubApi) + std::string(path), token), "GitHub");
}

// GitHub's owner and repository names: ASCII letters, digits, "-", "_" and "." (no name of dots
// alone), joined by one "/".
bool is_repo_name(std::string_view full) {
  const auto slash = full.find('/');
  if (slash == std::string_view::npos) return false;
  // Only the first "/" splits the name; a second one lands in the repository part and fails the
  // character test, so "a/b/c" is refused. gh_actions puts accepted names into request paths
  // without encoding them, which is why "?", "%" and spaces must not pass.
  for (const auto part : {full.substr(0, slash), full.substr(slash + 1)}) {
    if (part.empty() || part.size() > 100 || part == "." || part == "..") return false;
    for (const char c : part)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.'))
        return false;
  }
  return true;
}

Json run_json(const Run& run) { return json_object_of({{"repo", run.repo}, {"id", run.id}}); }

}  // namespace

std::string path_segment(std::string_view text) {
  if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
  return percent_encode(text);
}

std::expected<Json, std::string> send_json(platform::HttpRequest request, std::string_view label) {
  // Replaces whatever time-out the caller had set on the request.
  request.timeout = kRequestTimeout;
  const auto answer = platform::http_send(request);
  if (!answer) {
    // An answer that is too large still came from a server, so it is not reported as being
    // offline.
    if (answer.error().kind == platform::HttpErrorKind::TooLarge)
      return std::unexpected("Unexpected answer from " + std::string(label));
    return std::unexpected("Offline");
  }
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(std::string(label) + " answered " + std::to_string(answer->status));
  auto value = parse_json(answer->body);
  if (!value) return std::unexpected("Unexpected answer from " + std::string(label));
  return std::move(*value);
}

// Runs gh and reads its standard output until it ends or exceeds the limit, then waits for the
// exit and checks the text. Every failure gives none, so callers cannot tell a missing gh from a
// missing sign-in.
std::optional<std::string> github_token() {
  platform::StartInfo info;
  info.program = "gh";
  if (const auto programs = platform::get_env("ProgramFiles")) {
    const std::string installed = platform::join_path(*programs, "GitHub CLI\\gh.exe");
    if (platform::path_exists(installed)) info.program = installed;
  }
  info.args = {"auth", "token", "--hostname", std::string(kGithubWebHost)};
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  info.std_out = platform::StdHandle::Pipe;
  auto child = platform::start_process(info);
  if (!child) return std::nullopt;
  std::string output;
  while (output.size() <= kMaxCliOutput) {
    auto piece = child->stdout_pipe().read();
    if (!piece || piece->empty()) break;
    output += *piece;
  }
  // Closed before the wait: when reading stopped at the limit, a gh that is still writing then
  // gets an error instead of blocking on a full pipe until the wait runs out.
  child->stdout_pipe().close();
  if (child->wait(kCliLimit) != platform::WaitResult::Exited) {
    child->terminate();
    (void)child->wait();
    return std::nullopt;
  }
  // An unknown exit code counts as failure. The size is tested again because the loop also ends
  // once the limit is passed, and a cut output must not be taken for a token.
  if (child->exit_code().value_or(1) != 0 || output.size() > kMaxCliOutput) return std::nullopt;
  return token_from_output(output);
}

platform::HttpRequest github_headers(std::string url, std::string_view token) {
  // The User-Agent is required: GitHub's API refuses requests without one.
  platform::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + std::string(token)},
                     {"User-Agent", "VelMoth"},
                     {"Accept", "application/vnd.github+json"},
                     {"X-GitHub-Api-Version", "2026-03-10"}};
  return request;
}

Json gh_inbox() {
  if (!service_on("github")) return nullptr;
  std::uint32_t unread = 0;
  std::uint32_t reviews = 0;
  std::string note;
  const auto token = github_token();
  if (!token) {
    note = kNotSignedInToGh;
  } else {
    if (auto page = github_get("/notifications?per_page=" + std::to_string(kPageSize), *token)) {
      if (page->is_array())
        for (const auto& entry : *page) {
          // Only an explicit "unread": false counts as read. An entry without the field, or with
          // another type in it, is counted as unread.
          const bool read = entry.is_object() && entry.contains("unread") && entry["unread"].is_boolean() &&
                            !entry["unread"].get<bool>();
          if (!read) ++unread;
        }
    } else {
      note = page.error();
    }
    // Asked even when the notifications failed, so one failure does not hide the other number. A
    // single result per page is enough because only total_count is used. The note keeps the first
    // failure.
    if (auto search = github_get("/search/issues?q=is:open+is:pr+review-requested:@me&per_page=1", *token)) {
      if (search->is_object() && search->contains("total_count"))
        if (const auto total = whole_number((*search)["total_count"]))
          reviews = static_cast<std::uint32_t>(*total);
    } else if (note.empty()) {
      note = search.error();
    }
  }
  // "more" needs 50 unread entries on the page of 50; with 49 unread and one read it stays false.
  return json_object_of(
      {{"unread", unread}, {"more", unread >= kPageSize}, {"reviews", reviews}, {"note", note}});
}

Json gh_actions(const std::vector<Run>& prev) {
  if (!service_on("github")) return nullptr;
  std::optional<std::string> token;
  {
    auto& cache = token_cache();
    // The lock covers only the copy of the token. It is free again before gh is started, so a slow
    // gh does not block other callers; two of them may then both run gh, and the later result is
    // kept.
    std::lock_guard lock(cache.mutex);
    if (cache.token && std::chrono::steady_clock::now() - cache.at < kTokenKept) token = cache.token;
  }
  if (!token) {
    token = github_token();
    if (!token) return nullptr;
    auto& cache = token_cache();
    std::lock_guard lock(cache.mutex);
    cache.token = token;
    cache.at = std::chrono::steady_clock::now();
  }
  auto repos = github_get("/user/repos?sort=pushed&per_page=5", *token);
  if (!repos || !repos->is_array()) return nullptr;
  std::vector<Run> running;
  for (const auto& repo : *repos) {
    if (!repo.is_object() || !repo.contains("full_name") || !repo["full_name"].is_string()) continue;
    const std::string name = repo["full_name"].get<std::string>();
    if (!is_repo_name(name)) continue;
    auto runs = github_get("/repos/" + name + "/actions/runs?status=in_progress&per_page=1", *token);
    // One failed request ends the whole call. A partial answer could leave a followed run out of
    // both lists, as if it no longer existed.
    if (!runs) return nullptr;
    // The test with contains comes before at, which would throw when the list of runs is empty.
    const Json::json_pointer first("/workflow_runs/0/id");
    if (runs->contains(first))
      if (const auto id = whole_number(runs->at(first))) running.push_back({name, *id});
  }
  // Marks where the freshly listed runs end. The loop below appends to the same vector, and only
  // the part before this mark is searched.
  const std::size_t found = running.size();
  Json done = Json::array();
  for (const auto& run : prev) {
    if (std::find(running.begin(), running.begin() + static_cast<std::ptrdiff_t>(found), run) !=
        running.begin() + static_cast<std::ptrdiff_t>(found))
      continue;
    if (!is_repo_name(run.repo)) continue;  // never asked for: not a repository of GitHub's
    // The listing names at most one run per repository, so a followed run missing from it may
    // still be going. With runs 7 and 8 in progress and only 8 listed, a followed 7 is asked for
    // by itself and stays in "running".
    auto state = github_get("/repos/" + run.repo + "/actions/runs/" + std::to_string(run.id), *token);
    if (!state) return nullptr;
    const bool completed = state->is_object() && state->value("status", Json()) == "completed";
    if (completed) {
      // Any conclusion but "success" counts as not passed, a cancelled run or a missing conclusion
      // included.
      const bool passed = state->value("conclusion", Json()) == "success";
      done.push_back(json_object_of({{"repo", run.repo}, {"id", run.id}, {"passed", passed}}));
    } else {
      running.push_back(run);
    }
  }
  Json running_json = Json::array();
  for (const auto& run : running) running_json.push_back(run_json(run));
  return json_object_of({{"running", std::move(running_json)}, {"done", std::move(done)}});
}

void forget_github_token() {
  // The next gh_actions call then runs gh again.
  auto& cache = token_cache();
  std::lock_guard lock(cache.mutex);
  cache.token.reset();
}

}  // namespace velmoth
