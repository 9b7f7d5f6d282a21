// The problem report: a zip in TEMP ("Larkspan-report-{stamp}.zip") holding summary.txt and the
// masked last 200 lines of velmoth.log, hang.log, crash.log and perf.log (report_mask.hpp), built
// with the System32 tar; and the two commands that open it (the zip itself, or an e-mail to the
// support address naming it), which act only on a report zip in TEMP.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

// The maker's support address (a build setting).
std::string support_address();

struct ReportInputs {
  std::uint64_t stamp = 0;  // Unix seconds
  std::string version;      // the program's
  std::string webview;      // the runtime's version, empty when unknown
  std::string temp;         // the temporary folder
  std::string profile;      // USERPROFILE, empty when unset
  std::string data_folder;  // where the logs are
  std::string system32;     // where cmd.exe and tar.exe are
};

// {"zip", "files": [[name, size]...], "mail": true}, or the error text: the system's when the
// staging folder or a file cannot be written, "Could not create the zip file." when tar fails.
// Builds run one at a time (a second one waits): those of one second share their names, and the
// later one replaces the zip with a whole one of its own.
std::expected<Json, std::string> report_build(const ReportInputs& in);
// The summary's count of `name`'s lines (old file, then current) dated at or after `cutoff` and,
// for velmoth, hang and perf, holding "fail", "silent" or "BREACH" in any case.
std::uint64_t report_count(std::string_view name, std::string_view current_text, std::string_view old_text,
                           std::uint64_t cutoff);

// A file named "Larkspan-report-{digits}.zip" directly in `temp` (compared by component) that
// exists as a regular file.
bool is_report_zip(std::string_view path, std::string_view temp);

// "mailto:{address}?subject={subject}&body={body}" for the zip.
std::string report_mail_link(std::string_view zip, std::string_view version);

}  // namespace velmoth
