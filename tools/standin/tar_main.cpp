// tar.exe of the stand-in machine, as far as the problem report uses it:
//   tar -a -c -f X.zip -C folder .
// writes a zip (chosen by the ".zip" of the name) of the folder's files, with libarchive.
// Paths are Windows-form. Answers 0, or 1 with a message for anything else or a failure.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "tar: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  velmoth::platform::init_environment();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 7 || args[0] != "-a" || args[1] != "-c" || args[2] != "-f" || args[4] != "-C" ||
      args[6] != ".")
    return fail("this machine's tar.exe only writes -a -c -f X.zip -C folder .");
  const std::string zip = velmoth::platform::to_host_path(args[3]);
  const fs::path folder = velmoth::platform::to_host_path(args[5]);
  if (!zip.ends_with(".zip")) return fail("only .zip archives are written here");
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) return fail(ec.message());
  std::sort(files.begin(), files.end());

  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, zip.c_str()) != ARCHIVE_OK) {
    const std::string why = archive_error_string(a) ? archive_error_string(a) : "cannot write the zip";
    archive_write_free(a);
    return fail(why);
  }
  int code = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, fs::relative(file, folder).generic_string().c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    if (archive_write_header(a, entry) != ARCHIVE_OK ||
        archive_write_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
      code = fail(archive_error_string(a) ? archive_error_string(a) : "cannot write an entry");
    archive_entry_free(entry);
    if (code) break;
  }
  if (archive_write_close(a) != ARCHIVE_OK && code == 0) code = fail("cannot finish the zip");
  archive_write_free(a);
  return code;
}
