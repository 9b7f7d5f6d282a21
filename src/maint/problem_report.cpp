/*
 * Builds a zip with a summary and masked log excerpts for support, and later checks the path of
 * such a zip and writes the mail link for it. report_build gathers the texts in memory, writes
 * them to a staging folder, has tar.exe pack it and removes the folder once the zip exists.
 * Counting and copying share log_lines, while line_time decides which lines are recent enough to
 * count. is_report_zip accepts the name pattern that report_build produces, so the two must change
 * together.
 */
#include "maint/problem_report.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <mutex>

#include "base/text.hpp"
#include "maint/report_mask.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

#ifndef VELMOTH_SUPPORT_ADDRESS
#define VELMOTH_SUPPORT_ADDRESS "support@larkspan.invalid"
#endif

namespace velmoth {
namespace {

constexpr std::size_t kMaxLogBytes = 4u << 20;
constexpr std::size_t kKeptLines = 200;
constexpr std::uint64_t kTwoDays = 172'800;

struct LogInfo {
  std::string_view name;
  std::string_view marker;  // empty: every dated line counts
};
// Markers are compared with a lower-cased line, so they must be lower case themselves. The order
// here is also the order in the summary and in the list of files.
constexpr LogInfo kLogs[] = {{"velmoth", "fail"}, {"hang", "silent"}, {"crash", ""}, {"perf", "breach"}};

// The file as UTF-8 (invalid sequences replaced); none when it cannot be read.
std::optional<std::string> read_log(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxLogBytes);
  if (!bytes) return std::nullopt;
  return to_valid_utf8(*bytes);
}

// The views point into `text`, which must outlive them. A carriage return is removed only when a
// line feed follows it, and a final line feed adds no empty line.
std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Reads the digits before the first space, after an optional plus sign: "+1700000000 fail" gives
// 1700000000. A line with other characters there, or with a number beyond 64 bits, has no time.
std::optional<std::uint64_t> line_time(std::string_view line) {
  std::string_view head = line.substr(0, line.find(' '));
  if (head.starts_with('+')) head.remove_prefix(1);
  if (head.empty() || head.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
  if (ec != std::errc() || end != head.data() + head.size()) return std::nullopt;
  return value;
}

// Runs `program` with `args`, waiting for it: its standard output and exit code, or none when it
// could not be started.
struct Ran {
  std::string out;
  std::uint32_t code = 1;
};
std::optional<Ran> run(const std::string& program, std::vector<std::string> args) {
  platform::StartInfo info;
  info.program = program;
  info.args = std::move(args);
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  info.std_out = platform::StdHandle::Pipe;
  auto process = platform::start_process(info);
  if (!process) return std::nullopt;
  Ran ran;
  // The output is drained before the wait, as a child blocked on a full pipe would never exit. A
  // read error ends the loop just like an empty piece.
  for (;;) {
    auto piece = process->stdout_pipe().read();
    if (!piece || piece->empty()) break;
    ran.out += *piece;
  }
  process->wait();
  ran.code = process->exit_code().value_or(1);
  return ran;
}

}  // namespace

std::string support_address() { return VELMOTH_SUPPORT_ADDRESS; }

// An unknown name leaves the marker empty, so every dated line from the cutoff on counts.
std::uint64_t report_count(std::string_view name, std::string_view current_text, std::string_view old_text,
                           std::uint64_t cutoff) {
  std::string_view marker;
  for (const auto& log : kLogs)
    if (log.name == name) marker = log.marker;
  std::uint64_t count = 0;
  for (const std::string_view text : {old_text, current_text})
    for (const auto line : log_lines(text)) {
      const auto time = line_time(line);
      if (!time || *time < cutoff) continue;
      if (!marker.empty() && ascii_lower(line).find(marker) == std::string::npos) continue;
      ++count;
    }
  return count;
}

std::expected<Json, std::string> report_build(const ReportInputs& in) {
  // One build at a time: builds asked for within one second share the staging folder and the
  // zip's name, and one would otherwise rewrite or delete the files another's tar is reading or
  // writing (an entry's data no longer matching its CRC, a zip cut short or gone).
  static std::mutex building;
  const std::lock_guard lock(building);
  const std::string staging = platform::join_path(in.temp, fmt::format("Larkspan-report-{}", in.stamp));
  const std::string zip = staging + ".zip";
  // A leftover folder of the same stamp would put its files into the new zip.
  if (platform::is_folder(staging)) (void)platform::remove_tree(staging);
  if (auto made = platform::create_directories(staging); !made) return std::unexpected(made.error().message);

  std::string ver = "unknown";
  // `ver` is built into cmd.exe, hence the shell. If it cannot be run or prints nothing, the
  // report goes on with "unknown".
  if (auto ran = run(platform::join_path(in.system32, "cmd.exe"), {"/c", "ver"})) {
    const std::string text = std::string(trim_white_space(to_valid_utf8(ran->out)));
    if (!text.empty()) ver = text;
  }
  // The unsigned subtraction would wrap for a stamp under two days; a stamp of 1,000,000 gives
  // 827,200.
  const std::uint64_t cutoff = in.stamp > kTwoDays ? in.stamp - kTwoDays : 0;
  std::vector<std::pair<std::string, std::string>> files;
  std::string summary = fmt::format("Larkspan problem report\r\nLarkspan {}\r\n{}\r\nWebView2 {}\r\n\r\n",
                                    in.version, ver, in.webview.empty() ? "unknown" : in.webview);
  // The counts cover the rolled-over .old files too, though the copies below are taken from the
  // current logs alone. A log that cannot be read counts as 0.
  for (const auto& log : kLogs) {
    const std::string current = platform::join_path(in.data_folder, std::string(log.name) + ".log");
    const auto now_text = read_log(current).value_or("");
    const auto old_text = read_log(current + ".old").value_or("");
    summary += fmt::format("{}.log, last 2 days: {}\r\n", log.name,
                           report_count(log.name, now_text, old_text, cutoff));
  }
  summary += "\r\nThis report holds no window titles, file paths, links, keys or message text.";
  files.emplace_back("summary.txt", summary);
  for (const auto& log : kLogs) {
    const auto text = read_log(platform::join_path(in.data_folder, std::string(log.name) + ".log"));
    if (!text) continue;
    auto lines = log_lines(*text);
    // Keeps the tail: of 250 lines the first 50 go.
    if (lines.size() > kKeptLines) lines.erase(lines.begin(), lines.end() - kKeptLines);
    if (lines.empty()) continue;
    std::string copy;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) copy += "\r\n";
      copy += mask_log_line(lines[i], in.profile);
    }
    files.emplace_back(std::string(log.name) + ".log.txt", std::move(copy));
  }
  for (const auto& [name, bytes] : files)
    if (auto written = platform::write_file(platform::join_path(staging, name), bytes); !written)
      return std::unexpected(written.error().message);

  (void)platform::delete_file(zip);
  // With -a tar picks the format from the .zip ending, and -C with "." stores names relative to
  // the staging folder.
  const auto ran =
      run(platform::join_path(in.system32, "tar.exe"), {"-a", "-c", "-f", zip, "-C", staging, "."});
  if (!ran || ran->code != 0 || !platform::path_exists(zip))
    return std::unexpected(std::string("Could not create the zip file."));
  (void)platform::remove_tree(staging);
  Json listed = Json::array();
  for (const auto& [name, bytes] : files) listed.push_back(Json::array({name, bytes.size()}));
  Json out = Json::object();
  out["zip"] = zip;
  out["files"] = std::move(listed);
  out["mail"] = true;
  return out;
}

bool is_report_zip(std::string_view path, std::string_view temp) {
  const std::string parent = platform::parent_path(path);
  std::string_view name = path.substr(parent.size());
  while (name.starts_with('\\') || name.starts_with('/')) name.remove_prefix(1);
  constexpr std::string_view kPrefix = "Larkspan-report-";
  // 21 is the 16-character prefix, at least one digit and the 4 of ".zip". The size test also
  // keeps the length computed below from wrapping.
  if (!is_valid_utf8(name) || name.size() < 21 || !name.starts_with(kPrefix) || !name.ends_with(".zip"))
    return false;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 4);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // Component by component: separators and a trailing one do not count.
  const auto components = [](std::string_view p) {
    // "C:\Temp\" and "C:/Temp" both give "C:" and "Temp". Case counts and ".." is not resolved, so
    // a path that differs from `temp` in either way is refused.
    std::vector<std::string> parts;
    std::string part;
    for (const char c : p) {
      if (c == '\\' || c == '/') {
        if (!part.empty()) parts.push_back(std::move(part));
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
  };
  if (components(parent) != components(temp)) return false;
  const auto info = platform::file_info(path);
  return info && !info->is_folder;
}

// Percent-encoding keeps the spaces, the line breaks and any & of the path inside their fields; a
// bare & would start a new one.
std::string report_mail_link(std::string_view zip, std::string_view version) {
  const std::string subject = fmt::format("Larkspan {} problem report", version);
  const std::string body = fmt::format("Please attach the report file at {}\r\n\r\nWhat happened:\r\n", zip);
  return fmt::format("mailto:{}?subject={}&body={}", support_address(), percent_encode(subject),
                     percent_encode(body));
}

}  // namespace velmoth
