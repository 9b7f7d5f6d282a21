// Build tool: turns the page build's output folder into a C++ source holding every file
// brotli-compressed, the lookup table sorted by path, and the content security policy with
// the hashes of the script files. Writes the source only when its text changes, so an
// unchanged page build recompiles nothing.
//
//   page_pack <page build folder> <output .cpp>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/index.html"
  std::string mime;
  std::string bytes;
  std::string brotli;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string mime_of(const std::string& path) {
  const auto ext = fs::path(path).extension().string();
  struct Kind {
    const char* ext;
    const char* mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},  {".gif", "image/gif"},         {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},     {".txt", "text/plain"},        {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},   {".ogg", "audio/ogg"},         {".wasm", "application/wasm"},
  };
  for (const auto& k : kinds) {
    if (ext == k.ext) return k.mime;
  }
  return "application/octet-stream";
}

bool is_text(const std::string& mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::string compress(const std::string& bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                                        text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) {
    std::fprintf(stderr, "page_pack: brotli failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

// A C++ string literal for arbitrary bytes: printable ASCII as is, everything else (and the
// characters that could start an escape or a trigraph) as three-digit octal escapes, which
// never swallow a following digit.
void write_literal(std::ostringstream& out, const std::string& bytes) {
  constexpr std::size_t kPerLine = 96;
  out << "\n    \"";
  std::size_t on_line = 0;
  for (unsigned char c : bytes) {
    if (on_line >= kPerLine) {
      out << "\"\n    \"";
      on_line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      on_line += 1;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out << esc;
      on_line += 4;
    }
  }
  out << '"';
}

std::string escape_plain(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_pack <page build folder> <output .cpp>\n");
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  if (!fs::is_directory(root)) {
    std::fprintf(stderr, "page_pack: %s is not a folder\n", root.c_str());
    return 1;
  }

  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    Entry e;
    e.path = "/" + fs::relative(item.path(), root).generic_string();
    e.mime = mime_of(e.path);
    e.bytes = read_file(item.path());
    entries.push_back(std::move(e));
  }
  if (entries.empty()) {
    std::fprintf(stderr, "page_pack: %s holds no files\n", root.c_str());
    return 1;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  {
    // Quality 11 is slow on the large scripts; spread the files over the cores.
    std::vector<std::thread> workers;
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < n; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < entries.size(); i += n) {
          entries[i].brotli = compress(entries[i].bytes, is_text(entries[i].mime));
        }
      });
    }
    for (auto& t : workers) t.join();
  }

  std::string script_hashes;
  for (const auto& e : entries) {
    if (e.mime == "text/javascript") script_hashes += " 'sha256-" + sha256_base64(e.bytes) + "'";
  }
  // Media from the page's own object URLs: the vask plays a voice note from the bytes it read.
  const std::string csp = "default-src 'self'; script-src 'self'" + script_hashes +
                          "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                          "media-src 'self' blob:; connect-src 'self' ipc: http://ipc.localhost";

  std::ostringstream out;
  out << "// Generated by tools/page_pack.cpp from the page build. Do not edit.\n"
         "#include \"app/page_bundle.hpp\"\n\nnamespace velmoth {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].path << "\nconstexpr unsigned char kData" << i << "[] =";
    write_literal(out, entries[i].brotli);
    out << ";\n\n";
  }
  out << "constexpr PageAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    out << "    {\"" << escape_plain(e.path) << "\", \"" << e.mime << "\", {kData" << i << ", "
        << e.brotli.size() << "}, " << e.bytes.size() << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::span<const PageAsset> page_assets() { return kAssets; }\n\n"
         "std::string_view page_content_security_policy() {\n  return \""
      << escape_plain(csp) << "\";\n}\n\n}  // namespace velmoth\n";

  const std::string text = out.str();
  if (fs::exists(output) && read_file(output) == text) return 0;
  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "page_pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  fs::rename(tmp, output);
  std::fprintf(stdout, "page_pack: %zu files\n", entries.size());
  return 0;
}
