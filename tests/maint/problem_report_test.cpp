// The problem report: a zip, read back with libarchive, whose copies of the logs are masked,
// with a summary that counts the last two days; and the commands' guard on the zip's path.
#include "maint/problem_report.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <thread>

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace fs = std::filesystem;

// The zip's entries, each read whole: libarchive checks every entry's data against its CRC and
// size, and any complaint fails the test.
std::map<std::string, std::string> read_zip(const std::string& host_path) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  // ASSERT macros need a function returning void, so a zip that can't be opened is recorded as a
  // failure and an empty map is returned.
  if (archive_read_open_filename(a, host_path.c_str(), 65536) != ARCHIVE_OK) {
    ADD_FAILURE() << host_path << ": " << archive_error_string(a);
    archive_read_free(a);
    return out;
  }
  archive_entry* entry = nullptr;
  int next = ARCHIVE_OK;
  while ((next = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    // libarchive reuses the entry object for the next header, so the name is copied out now.
    const std::string name = archive_entry_pathname(entry);
    std::string bytes;
    char buffer[8192];
    la_ssize_t n = 0;
    // A result of 0 ends the entry and a negative one is an error, which is why n is looked at
    // again after the loop.
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) ADD_FAILURE() << name << ": " << archive_error_string(a);
    EXPECT_EQ(static_cast<la_int64_t>(bytes.size()), archive_entry_size(entry)) << name;
    out[name] = bytes;
  }
  // The loop stops at anything but ARCHIVE_OK, warnings included; only a clean end of the archive
  // passes.
  if (next != ARCHIVE_EOF) ADD_FAILURE() << host_path << ": " << archive_error_string(a);
  archive_read_free(a);
  return out;
}

// Gives each test a data folder to fill with logs through write and a TEMP folder for the zip. The
// stamp passed to inputs stands for the current time, so the zip's name and the two-day window are
// fixed by the test and not by the clock.
class ProblemReportTest : public test::StandinTest {
 protected:
  void SetUp() override {
    fs::create_directories(machine.velmoth());
    fs::create_directories(machine.host("temp"));
  }
  // Binary mode keeps the bare "\n" endings. An existing file is emptied first, so a reader at the
  // same moment can see it empty or cut.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(machine.velmoth(name), std::ios::binary) << text;
  }
  ReportInputs inputs(std::uint64_t stamp) {
    ReportInputs in;
    in.stamp = stamp;
    in.version = "0.1.8";
    in.webview = "131.0.1";
    in.temp = machine.win("temp");
    // The same profile folder appears in a log line of the first test, whose path has to be masked
    // although it contains a blank.
    in.profile = "C:\\Users\\Ann Lo";
    in.data_folder = data_folder();
    in.system32 = platform::join_path(platform::get_env("SystemRoot").value_or("C:\\Windows"), "System32");
    return in;
  }
};

TEST_F(ProblemReportTest, TheZipHoldsTheSummaryAndMaskedLogs) {
  const std::uint64_t now = 1'800'000'000;
  std::string velmoth;
  // These lines are nearly six days old, outside the two-day count, and serve to push the log past
  // the 200 lines its copy keeps.
  for (int i = 0; i < 450; ++i)
    velmoth += std::to_string(now - 500'000) + " old line " + std::to_string(i) + "\n";
  velmoth += std::to_string(now - 10) + " open C:\\Users\\Ann Lo\\Documents\\plan.txt failed\n";
  velmoth += std::to_string(now - 9) + " fetch https://cal.example/a.ics for ann@example.com\n";
  velmoth += std::to_string(now - 8) + " saved api_key=abc123 ok\n";
  velmoth += std::to_string(now - 7) + " sent Authorization: Bearer abc.def\n";
  // The word "fail" stands inside the title, which masking hides, yet the summary counts this
  // line: counting has to look at the line before it is masked. It also has no line end, as a log
  // cut short would.
  velmoth += std::to_string(now - 6) + " window title=Budget for Ann fail";
  write("velmoth.log", velmoth);
  write("velmoth.log.old",
        std::to_string(now - 100) + " older FAIL\n" + std::to_string(now - 200'000) + " fail too old\n");
  write("hang.log", std::to_string(now - 5) +
                        " main thread silent 8000 ms (Larkspan 0.1.8)\nlast events, ms since start:\n\n");
  write("perf.log", std::to_string(now - 4) + " BREACH ws=900MB>800\n" + std::to_string(now - 3) +
                        " hour ws_max=900MB\n");
  // An empty log gets no copy in the zip, but the summary still lists it with 0.
  write("crash.log", "");

  const auto built = report_build(inputs(now));
  ASSERT_TRUE(built) << built.error();
  const std::string zip = (*built)["zip"];
  EXPECT_EQ(zip, machine.win("temp") + "\\Larkspan-report-1800000000.zip");
  EXPECT_TRUE((*built)["mail"].get<bool>());
  EXPECT_FALSE(fs::exists(machine.host("temp/Larkspan-report-1800000000"))) << "the staging folder is gone";
  const auto files = read_zip(platform::to_host_path(zip));
  std::vector<std::string> names;
  for (const auto& item : (*built)["files"]) names.push_back(item[0]);
  // The order is fixed, with the summary first. velmoth.log.old adds to the count but is not
  // packed.
  EXPECT_EQ(names,
            (std::vector<std::string>{"summary.txt", "velmoth.log.txt", "hang.log.txt", "perf.log.txt"}));
  ASSERT_EQ(files.size(), 4u);
  // Each item pairs a name with the size of the unpacked entry.
  for (const auto& item : (*built)["files"]) EXPECT_EQ(files.at(item[0]).size(), item[1].get<std::size_t>());

  const std::string& summary = files.at("summary.txt");
  // The rest of the Windows version depends on the machine, so the summary is checked in two
  // pieces around it.
  EXPECT_TRUE(
      summary.starts_with("Larkspan problem report\r\nLarkspan 0.1.8\r\nMicrosoft Windows [Version 10.0."))
      << summary;
  EXPECT_NE(
      summary.find("]\r\nWebView2 131.0.1\r\n\r\nvelmoth.log, last 2 days: 3\r\nhang.log, last 2 days: 1\r\n"
                   "crash.log, last 2 days: 0\r\nperf.log, last 2 days: 1\r\n\r\nThis report holds no window "
                   "titles, file paths, links, keys or message text."),
      std::string::npos)
      << summary;

  const std::string& log = files.at("velmoth.log.txt");
  // Splits on CRLF and adds what follows the last one, so a line end at the end of the copy would
  // show up as an extra empty line.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (auto crlf = log.find("\r\n"); crlf != std::string::npos; crlf = log.find("\r\n", at)) {
      out.push_back(log.substr(at, crlf - at));
      at = crlf + 2;
    }
    out.push_back(log.substr(at));
    return out;
  }();
  ASSERT_EQ(lines.size(), 200u);
  // The log has 450 + 5 = 455 lines; keeping the last 200 drops numbers 0 to 254.
  EXPECT_EQ(lines[0], std::to_string(now - 500'000) + " old line 255");
  const std::vector<std::string> masked(lines.end() - 5, lines.end());
  EXPECT_EQ(masked, (std::vector<std::string>{
                        std::to_string(now - 10) + " open <path>",
                        std::to_string(now - 9) + " fetch <url> for <email>",
                        std::to_string(now - 8) + " saved api_key=<hidden> ok",
                        std::to_string(now - 7) + " sent Authorization: <hidden>",
                        std::to_string(now - 6) + " window title=<hidden>",
                    }));
}

// Reports asked for within one second (two clicks, two windows) share their name, and a log may
// be rewritten meanwhile: every build still answers, and the zip is whole, each entry's data
// matching its CRC.
TEST_F(ProblemReportTest, ReportsBuiltAtOnceLeaveAWholeZip) {
  const std::uint64_t now = 1'800'000'000;
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += std::to_string(now - 5) + " main thread silent 8000 ms\n";
  write("velmoth.log", lines);
  write("hang.log", lines);
  std::atomic<bool> built{false};
  std::thread rewriting([&] {
    while (!built) write("hang.log", lines);
  });
  constexpr int kBuilds = 4;
  // The latch holds every builder until all four have arrived, so that the builds really overlap.
  std::latch start(kBuilds);
  // Each thread writes only its own slot and the vector never grows, so no lock is needed. A slot
  // left untouched reads "not run".
  std::vector<std::expected<Json, std::string>> results(kBuilds, std::unexpected(std::string("not run")));
  std::vector<std::thread> builds;
  for (int i = 0; i < kBuilds; ++i)
    builds.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = report_build(inputs(now));
    });
  for (auto& b : builds) b.join();
  // The rewriting goes on until all builds have ended; only then may the flag stop it.
  built = true;
  rewriting.join();

  // Checked only after every join: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable ends the process.
  for (const auto& result : results) ASSERT_TRUE(result) << result.error();
  // All builds used the same stamp, so any result names the same zip.
  const auto files = read_zip(platform::to_host_path((*results.back())["zip"].get<std::string>()));
  EXPECT_TRUE(files.contains("summary.txt"));
  // hang.log may be caught while empty, so its copy is allowed but not demanded.
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(name == "summary.txt" || name == "velmoth.log.txt" || name == "hang.log.txt") << name;
}

TEST_F(ProblemReportTest, OnlyAReportZipInTempIsOpened) {
  const std::string temp = machine.win("temp");
  // The badly named and misplaced files exist too, so their refusal comes from the name or the
  // folder and not from a missing file.
  std::ofstream(machine.host("temp/Larkspan-report-1800000000.zip")) << "zip";
  std::ofstream(machine.host("Larkspan-report-1800000000.zip")) << "zip";
  std::ofstream(machine.host("temp/Larkspan-report-.zip")) << "zip";
  std::ofstream(machine.host("temp/Larkspan-report-12a.zip")) << "zip";
  struct Case {
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {temp + "\\Larkspan-report-1800000000.zip", true},
      {temp + "/Larkspan-report-1800000000.zip", true},
      {machine.win("Larkspan-report-1800000000.zip"), false},
      {temp + "\\Larkspan-report-.zip", false},
      {temp + "\\Larkspan-report-12a.zip", false},
      {temp + "\\Larkspan-report-1.zip", false},  // missing
      {temp + "\\sub\\..\\Larkspan-report-1800000000.zip", false},
  };
  // The path through "sub\.." leads back to the accepted zip by its text, yet is refused: the file
  // must be named directly in TEMP.
  for (const auto& c : cases) EXPECT_EQ(is_report_zip(c.path, temp), c.accepted) << c.path;
}

TEST(ReportMail, LinkWithEncodedSubjectAndBody) {
  // Decoded, the body asks for the file at C:\T\Larkspan-report-1.zip, leaves a blank line and
  // ends with "What happened:". Colons, backslashes and line ends must be encoded to survive in
  // the link.
  EXPECT_EQ(report_mail_link("C:\\T\\Larkspan-report-1.zip", "0.1.8"),
            "mailto:" + support_address() +
                "?subject=Larkspan%200.1.8%20problem%20report&body=Please%20attach%20the%20report%20file%"
                "20at%20C%3A%5CT%5C"
                "Larkspan-report-1.zip%0D%0A%0D%0AWhat%20happened%3A%0D%0A");
}

}  // namespace
}  // namespace velmoth
