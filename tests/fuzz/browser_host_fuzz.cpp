// libFuzzer target for the browser host's loop: the frame reader, the message dispatch, strict
// base64 and the content sniffing, over an in-memory folder and a channel that always answers.
// The input is the host's whole standard input. What must hold: the run ends with 0 or 1; every
// answer is a framed JSON object of at most 4096 bytes with a text "t"; an error is the last
// answer; every file in the folder was written whole, as a picture the sniffing accepted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/file_writer.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/std_input.hpp"
#include "shelf/browser_host.hpp"
#include "shelf/own_folders.hpp"

// ---- the in-memory folder and the few platform calls the host makes ----

namespace {
std::map<std::string, std::string>& files() {
  static std::map<std::string, std::string> f;
  return f;
}
}  // namespace

namespace velmoth::platform {
std::string join_path(std::string_view folder, std::string_view name) {
  return std::string(folder) + "\\" + std::string(name);
}
std::string file_name(std::string_view path) {
  const auto at = path.rfind('\\');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}
FileResult<void> create_directories(std::string_view) { return {}; }
FileResult<void> delete_file(std::string_view path) {
  files().erase(std::string(path));
  return {};
}
FileResult<void> write_file_stream(std::string_view, std::string_view, std::string_view) { return {}; }
FileResult<FileWriter> FileWriter::create_new(std::string_view path) {
  if (files().contains(std::string(path)))
    return std::unexpected(FileError{FileErrorKind::AlreadyExists, "taken"});
  files()[std::string(path)];
  return FileWriter(0, std::string(path));
}
FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}
FileWriter::~FileWriter() = default;
FileResult<void> FileWriter::write(std::string_view bytes) {
  files()[path_] += bytes;
  return {};
}
void FileWriter::close() { fd_ = -1; }
std::expected<std::size_t, std::string> read_std_input_some(char*, std::size_t) { return 0; }
bool write_std_output(std::string_view) { return true; }
}  // namespace velmoth::platform

namespace velmoth::shelf {
std::string browser_folder() { return "C:\\P"; }
}  // namespace velmoth::shelf

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoth;
  files().clear();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  std::string out;
  shelf::HostIo io{[&](char* buf, std::size_t n) -> std::expected<std::size_t, std::string> {
                     // Small reads, as a pipe may hand them out.
                     const std::size_t k = std::min({n, input.size() - at, std::size_t{7}});
                     std::memcpy(buf, input.data() + at, k);
                     at += k;
                     return k;
                   },
                   [&](std::string_view bytes) {
                     out += bytes;
                     return true;
                   },
                   {}};
  const shelf::HostSignal signal = [](const Json& request) -> std::optional<Json> {
    if (request.value("op", "") == "dl")
      return Json::parse(R"({"v":1,"ok":true,"cmds":[{"id":1,"op":"x"},3]})");
    return Json::parse(R"({"v":1,"ok":true})");
  };
  const std::string folder = "C:\\P";
  const int code = shelf::browser_host_loop(io, folder, signal);
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  };
  if (code != 0 && code != 1) fail("the run ended with another code");
  std::string_view rest = out;
  bool error_seen = false;
  while (!rest.empty()) {
    if (rest.size() < 4) fail("a cut frame");
    const std::uint32_t n = static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8) |
                            (static_cast<unsigned char>(rest[2]) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(rest[3])) << 24);
    if (n > 4096 || rest.size() < 4 + n) fail("a frame over 4096 bytes or cut");
    auto parsed = parse_json_strict(rest.substr(4, n));
    if (!parsed || !parsed->is_object() || !(*parsed)["t"].is_string())
      fail("an answer that is not a message");
    if (error_seen) fail("an answer after an error");
    error_seen = (*parsed)["t"] == "error";
    rest.remove_prefix(4 + n);
  }
  if (error_seen != (code == 1)) fail("an error without exit 1, or exit 1 without an error");
  for (const auto& [path, bytes] : files())
    if (!path.starts_with("C:\\P\\") || !shelf::sniff_picture(bytes))
      fail("a file outside the folder or not a picture");
  return 0;
}
