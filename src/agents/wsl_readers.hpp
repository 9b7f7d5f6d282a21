// The WSL thread, "velmoth-wsl": every 30 s it lists the network root (\\wsl.localhost, else
// \\wsl$) and reads, inside every registered distribution the root lists, the Claude Code and
// Codex transcripts written in the last 30 minutes (metadata only), and publishes them as
// wsl_files. Every remote folder operation runs on a short-lived "velmoth-agents-read" thread
// with a deadline: 3 s for the root, 10 s per distribution. A root that misses it is left alone
// for 60 s, a distribution for 300 s. A target whose abandoned reader still runs gets no second
// reader: that counts as a time-out, so a share that never answers cannot pile up threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/wsl_files.hpp"

namespace velmoth {

// The registered distributions from HKCU\...\Lxss: each subkey's DistributionName (REG_SZ, at
// most 512 bytes), trailing NULs and white space cut, empty ones and "docker-desktop*" (ASCII
// case ignored) left out, in index order.
std::vector<std::string> registered_distributions();

// A root's distributions (its listing), or an error when neither root can be listed.
std::expected<std::vector<std::string>, std::string> list_wsl_root();
// The recent transcripts of one distribution (root joined with its listed name), at `now`.
std::vector<WslFileRecord> read_wsl_distro(const std::string& distro_root, std::uint64_t now);

struct WslOutlets {
  std::function<std::uint64_t()> now_secs;
  std::function<std::vector<std::string>()> registered = registered_distributions;
  std::function<std::expected<std::vector<std::string>, std::string>()> list_root = list_wsl_root;
  // The root ("\\wsl.localhost") that list_root read; the distributions are joined to it.
  std::function<std::string()> root_path;
  std::function<std::vector<WslFileRecord>(const std::string&, std::uint64_t)> read_distro = read_wsl_distro;
  std::function<void(std::vector<WslFileRecord>)> publish;
  std::function<void(const std::string&)> log;
  std::chrono::milliseconds root_deadline{3000};
  std::chrono::milliseconds distro_deadline{10000};
  // Starts a reader thread; false when it cannot be started. Tests may refuse.
  std::function<bool(std::function<void()>)> start_reader;
};

// The thread's state and one pass (the loop sleeps 30 s after each).
class WslScanner {
 public:
  explicit WslScanner(WslOutlets outlets);
  ~WslScanner();
  void pass();
  // The Unix second until which a key ("*" for the root, else a listed name) is skipped.
  std::optional<std::uint64_t> backoff(const std::string& key) const;
  // Readers started so far (tests).
  std::size_t readers_started() const { return started_; }

  struct Slot;

 private:
  template <class T>
  std::optional<T> run(const std::string& key, std::chrono::milliseconds deadline, std::function<T()> work);
  WslOutlets out_;
  std::map<std::string, std::uint64_t> backoff_;
  std::map<std::string, std::shared_ptr<Slot>> running_;  // abandoned readers, by key
  std::size_t started_ = 0;
  bool start_failure_logged_ = false;
};

// The program's outlets: the real clock, registry, shares and wsl_files.
WslOutlets program_wsl_outlets();
// Starts "velmoth-wsl".
std::expected<void, std::string> start_wsl_thread();

}  // namespace velmoth
