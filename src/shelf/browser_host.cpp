/*
 * Runs one conversation with the browser extension: run reads a framed message, parses it, and
 * dispatch hands it to a step that may answer. A picture takes begin, then chunks in order, then
 * end; what has arrived so far lives in pending_, and nothing reaches the disk before end. A dl
 * message leaves pending_ alone. A step returns a refusal, which run sends before ending with 1,
 * or a bool that is false when an answer could not be written.
 */
#include "shelf/browser_host.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "platform/file_writer.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/std_input.hpp"
#include "shelf/own_folders.hpp"
#include "shelf/shelf_record.hpp"

#ifndef LARKSPAN_EXTENSION_ID
#define LARKSPAN_EXTENSION_ID "mdlkfjgaeoblpnhkcejdbihfiemgobpa"
#endif

namespace velmoth::shelf {
namespace {

constexpr std::string_view kNotValid = "A message was not valid";
constexpr std::string_view kNotRunning = "Larkspan is not running, or its scripts switch is off in Settings";
constexpr std::string_view kNotSavedKinds = "Only PNG, JPEG, WebP, GIF and AVIF pictures are saved";
constexpr std::string_view kNotSaved = "The picture could not be saved in its folder";
// The picture buffer reserved up front, at most.
constexpr std::size_t kReserveLimit = 8'388'608;
// A request the instance answers "slow down" is sent again up to this many times.
constexpr int kSlowDownRetries = 7;

// Invariant kept by on_chunk: data never grows past size, the byte count promised at begin. next
// is the index the following chunk must carry, counted from 0.
struct PendingPicture {
  std::string stem;
  std::string data;
  std::optional<std::string> page;
  std::uint64_t size = 0;
  std::uint64_t next = 0;
};

// A refusal: its text is sent, then the run ends with 1.
struct Refusal {
  std::string text;
};

class Host {
 public:
  Host(HostIo& io, const std::string& folder, const HostSignal& signal)
      : io_(io), folder_(folder), signal_(signal) {}

  int run() {
    for (;;) {
      std::string body;
      switch (read_message(body)) {
        case Read::End: return 0;
        case Read::TooBig: return refuse("A message was too big");
        case Read::Broken: return refuse(kNotValid);
        case Read::Message: break;
      }
      auto parsed = parse_json(body, {kHostMaxIn, static_cast<std::size_t>(-1)});
      if (!parsed) return refuse(kNotValid);
      auto step = dispatch(*parsed);
      if (!step) return refuse(step.error().text);
      if (!*step) return 1;  // an answer could not be written
    }
  }

 private:
  enum class Read { Message, End, TooBig, Broken };

  // Fills `out` with exactly `n` bytes; false on a short read or an error.
  bool read_exact(char* out, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
      auto r = io_.read(out + got, n - got);
      if (!r || *r == 0) return false;
      got += *r;
    }
    return true;
  }

  Read read_message(std::string& body) {
    unsigned char header[4];
    std::size_t got = 0;
    // A stop before the first header byte, by end of input or a read error, counts as the clean
    // end. One to three header bytes, or a body cut short, are Broken and get refused.
    if (!read_exact(reinterpret_cast<char*>(header), 4, got)) return got == 0 ? Read::End : Read::Broken;
    // The length is little-endian: header bytes 10 02 00 00 give 0x0210, or 528. The top byte is
    // cast before its shift so that a value of 0x80 or more stays unsigned.
    const std::uint32_t length =
        header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
    // Checked before the resize, so a header alone can make the body take no more than 1 MiB. The
    // rest of an oversized message is left unread, since run ends on it.
    if (length > kHostMaxIn) return Read::TooBig;
    body.resize(length);
    if (!read_exact(body.data(), length, got)) return Read::Broken;
    return Read::Message;
  }

  bool send(const Json& message) {
    const std::string text = dump_json(message);
    // A message over 4096 bytes is not sent at all; the caller sees the same false as for a failed
    // write, and the run ends with 1.
    if (text.size() > kHostMaxOut) return false;
    const std::uint32_t n = static_cast<std::uint32_t>(text.size());
    std::string frame;
    frame.reserve(4 + text.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    frame += text;
    return io_.write(frame);
  }

  int refuse(std::string_view text) {
    (void)send(json_object_of({{"t", "error"}, {"error", std::string(text)}}));
    return 1;
  }

  // A step's outcome: a refusal, or whether its answers were written.
  using Step = std::expected<bool, Refusal>;

  Step dispatch(const Json& message) {
    if (!message.is_object()) return std::unexpected(Refusal{"Unknown message"});
    const auto t = message.find("t");
    if (t == message.end() || !t->is_string()) return std::unexpected(Refusal{"Unknown message"});
    const std::string& kind = t->get_ref<const std::string&>();
    if (kind == "dl") return on_dl(message);
    if (kind == "end") return on_end();
    if (kind == "begin") return on_begin(message);
    if (kind == "chunk") return on_chunk(message);
    return std::unexpected(Refusal{"Unknown message"});
  }

  // The instance's answer, or none when it was not reached. An instance that asks to slow down
  // is asked again a little later, a few times, as the shelf's own client does.
  std::optional<Json> exchange(const Json& request) {
    for (int retries = 0;; ++retries) {
      auto answer = signal_ ? signal_(request) : std::nullopt;
      const bool slow = answer && answer->is_object() && answer->value("error", Json()) == "slow down";
      // With 7 retries the request goes out at most 8 times, with 7 pauses between. If the last
      // answer is still "slow down" it is returned as it is, and ask turns it into none.
      if (!slow || retries == kSlowDownRetries) return answer;
      if (io_.pause) io_.pause();
    }
  }

  // The instance's answer, or none when it was not reached or answered with an error.
  std::optional<Json> ask(const Json& request) {
    auto answer = exchange(request);
    if (!answer || (answer->is_object() && answer->contains("error"))) return std::nullopt;
    return answer;
  }

  Step on_begin(const Json& m) {
    if (pending_) return std::unexpected(Refusal{"A picture is already on its way"});
    // Asked first so that a picture is not taken in piece by piece when no instance answers. An
    // error answer counts as not running too.
    if (!ask(json_object_of({{"v", 1}, {"op", "clear"}, {"id", "vm-host-ping"}})))
      return std::unexpected(Refusal{std::string(kNotRunning)});
    if (auto refused = check_mime(m); refused) return std::unexpected(Refusal{*refused});
    const auto size = m.find("size");
    // A JSON integer from 0 up; a fraction such as 1.0 is not one.
    if (size == m.end() || !size->is_number_unsigned()) return std::unexpected(Refusal{"No size"});
    const std::uint64_t bytes = size->get<std::uint64_t>();
    if (bytes == 0) return std::unexpected(Refusal{"The picture is empty"});
    if (bytes > kHostMaxPicture) return std::unexpected(Refusal{"The picture is over 50 MB"});
    PendingPicture p;
    const auto name = m.find("name");
    p.stem = picture_stem(name != m.end() && name->is_string() ? name->get_ref<const std::string&>() : "");
    if (const auto page = m.find("page"); page != m.end() && page->is_string())
      p.page = referrer_url(page->get_ref<const std::string&>());
    p.size = bytes;
    // The size is only a promise at this point, so at most 8 MiB is reserved; a 50 MB picture
    // makes the string grow as its pieces arrive.
    p.data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kReserveLimit)));
    pending_ = std::move(p);
    return send(json_object_of({{"t", "ready"}}));
  }

  // Returns the refusal text, or none when the type is accepted. An empty or missing type and the
  // octet-stream ones pass, because on_end decides by the bytes themselves.
  static std::optional<std::string> check_mime(const Json& m) {
    std::string mime;
    if (const auto it = m.find("mime"); it != m.end() && it->is_string()) mime = it->get<std::string>();
    // Parameters are cut off: "image/PNG; q=1" becomes "image/png" after trimming and lowering.
    // Without a semicolon find gives npos and substr keeps the whole text.
    mime = mime.substr(0, mime.find(';'));
    mime = ascii_lower(trim_white_space(mime));
    static constexpr std::string_view kAccepted[] = {"",
                                                     "image/png",
                                                     "image/jpg",
                                                     "image/gif",
                                                     "image/jpeg",
                                                     "image/webp",
                                                     "image/avif",
                                                     "image/x-png",
                                                     "image/pjpeg",
                                                     "binary/octet-stream",
                                                     "application/octet-stream"};
    for (auto a : kAccepted)
      if (mime == a) return std::nullopt;
    if (mime.size() >= 9 && mime.starts_with("image/svg"))
      return std::string("SVG pictures are not saved (they can hold script)");
    return std::string(kNotSavedKinds);
  }

  Step on_chunk(const Json& m) {
    if (!pending_) return std::unexpected(Refusal{"No picture was started"});
    const auto i = m.find("i");
    // Pieces are joined in the order they come, so the index must be exactly next: 0 for the
    // first, then 1. A repeated or skipped piece ends the run.
    if (i == m.end() || !i->is_number_unsigned() || i->get<std::uint64_t>() != pending_->next)
      return std::unexpected(Refusal{"A piece of the picture was out of order"});
    const auto data = m.find("data");
    if (data == m.end() || !data->is_string()) return std::unexpected(Refusal{"A piece had no data"});
    auto piece = strict_base64(data->get_ref<const std::string&>());
    if (!piece) return std::unexpected(Refusal{"A piece was not valid"});
    // The piece limit is on decoded bytes: 524,288 bytes are 699,052 base64 characters, which fit
    // in a 1 MiB message. A full 50 MB picture therefore takes at least 100 pieces. The sum test
    // keeps data within the promised size.
    if (piece->empty() || piece->size() > kHostMaxPiece ||
        pending_->data.size() + piece->size() > pending_->size)
      return std::unexpected(Refusal{"A piece of the picture was the wrong size"});
    pending_->data += *piece;
    ++pending_->next;
    return true;
  }

  Step on_end() {
    if (!pending_) return std::unexpected(Refusal{"No picture was started"});
    PendingPicture p = std::move(*pending_);
    pending_.reset();
    if (p.data.size() != p.size) return std::unexpected(Refusal{"The picture was cut short"});
    const auto ext = sniff_picture(p.data);
    if (!ext) return std::unexpected(Refusal{std::string(kNotSavedKinds)});
    if (!platform::create_directories(folder_)) return std::unexpected(Refusal{std::string(kNotSaved)});
    std::string path;
    // Tries "cat.png", then "cat 2.png" and so on up to "cat 999.png". Creating the file is itself
    // the test for a taken name, so there is no separate look-up that could go stale.
    for (int n = 1;; ++n) {
      if (n > 999) return std::unexpected(Refusal{std::string(kNotSaved)});
      const std::string name =
          n == 1 ? fmt::format("{}.{}", p.stem, *ext) : fmt::format("{} {}.{}", p.stem, n, *ext);
      path = platform::join_path(folder_, name);
      auto file = platform::FileWriter::create_new(path);
      if (!file) {
        if (file.error().kind == platform::FileErrorKind::AlreadyExists) continue;
        return std::unexpected(Refusal{std::string(kNotSaved)});
      }
      if (!file->write(p.data)) {
        file->close();
        (void)platform::delete_file(path);
        return std::unexpected(Refusal{std::string(kNotSaved)});
      }
      file->close();
      break;
    }
    // ZoneId 3 is the Windows Internet zone. referrer_url lets no control characters through, so
    // the address cannot add lines to the stream. A failed write is ignored and the picture stays.
    if (p.page)
      (void)platform::write_file_stream(path, "Zone.Identifier",
                                        "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=" + *p.page + "\r\n");
    // The picture is on disk by now, so an unreachable or refusing instance does not undo it; the
    // answer then says "saved" with shelf false.
    const bool shelved =
        ask(json_object_of({{"v", 1}, {"op", "shelf"}, {"paths", Json::array({path})}})).has_value();
    return send(json_object_of({{"t", "saved"}, {"name", platform::file_name(path)}, {"shelf", shelved}}));
  }

  Step on_dl(const Json& m) {
    // Uses exchange rather than ask, so that an error answer can be told from no answer: the first
    // is passed over and the run goes on, the second is a refusal.
    auto answer = exchange(json_object_of({{"v", 1}, {"op", "dl"}, {"dl", m}}));
    if (!answer) return std::unexpected(Refusal{std::string(kNotRunning)});
    if (!answer->is_object() || answer->contains("error")) return true;
    const auto cmds = answer->find("cmds");
    if (cmds == answer->end() || !cmds->is_array()) return true;
    for (const auto& c : *cmds) {
      Json id = nullptr, op = nullptr;
      if (c.is_object()) {
        if (auto it = c.find("id"); it != c.end()) id = *it;
        if (auto it = c.find("op"); it != c.end()) op = *it;
      }
      if (!send(json_object_of({{"t", "cmd"}, {"id", std::move(id)}, {"op", std::move(op)}}))) return false;
    }
    return true;
  }

  HostIo& io_;
  const std::string& folder_;
  const HostSignal& signal_;
  std::optional<PendingPicture> pending_;
};

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Cuts `text` after its first `count` code points.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted. The loop
    // stops at the lead byte after the last one wanted, so no character is split.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return text.substr(0, i);
}

}  // namespace

std::string_view browser_extension_id() { return LARKSPAN_EXTENSION_ID; }
std::string browser_extension_origin() {
  return fmt::format("chrome-extension://{}/", browser_extension_id());
}

std::optional<std::string> referrer_url(std::string_view page) {
  if (page.size() > 2000 || !(page.starts_with("https://") || page.starts_with("http://")))
    return std::nullopt;
  for (char32_t c : to_utf32(page)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return std::nullopt;
  }
  return std::string(page);
}

std::optional<std::string> strict_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Only the ending may hold padding: "QQ==" has pad 2 and its first two characters are checked,
  // while "Q===" fails on its second character and "QQ=" on its length.
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  for (std::size_t i = 0; i + pad < text.size(); ++i)
    if (!is_base64_char(text[i])) return std::nullopt;
  return base64_decode(text);
}

std::optional<std::string_view> sniff_picture(std::string_view b) {
  if (b.size() >= 8 && b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (b.size() >= 6 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return "gif";
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
  // Bytes 0 to 3 are the box size and are not looked at; the major brand after "ftyp" must be
  // "avif" or "avis".
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && b.substr(8, 3) == "avi" && (b[11] == 'f' || b[11] == 's'))
    return "avif";
  return std::nullopt;
}

std::string picture_stem(std::string_view name) {
  std::string safe = shelf_safe_name(name);
  if (const auto dot = safe.rfind('.'); dot != std::string::npos && dot != 0) {
    const std::string_view after = std::string_view(safe).substr(dot + 1);
    // An ending of up to five letters or digits is taken for an extension: "cat.jpeg" becomes
    // "cat", while "a.b c" keeps its dot because of the blank. on_end later adds the extension
    // that fits the bytes.
    bool plain = after.size() < 6;
    for (char c : after)
      plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    if (plain) safe.resize(dot);
  }
  std::string_view stem = trim_white_space(first_code_points(safe, 80));
  while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.remove_suffix(1);
  if (stem.empty() || stem == "file" || stem == "_file") return "image";
  return std::string(stem);
}

int browser_host_loop(HostIo& io, const std::string& folder, const HostSignal& signal) {
  return Host(io, folder, signal).run();
}

int browser_host_main(const std::vector<std::string>& args, const HostSignal& signal) {
  // Trailing slashes are dropped because the browser gives the origin with one, and the comparison
  // is made without. No argument at all leaves an empty origin, which is refused as well.
  std::string_view origin = args.empty() ? std::string_view() : std::string_view(args[0]);
  while (origin.ends_with('/')) origin.remove_suffix(1);
  if (origin != fmt::format("chrome-extension://{}", browser_extension_id())) {
    std::fputs("refused: not the Larkspan extension\n", stderr);
    std::fflush(stderr);
    return 3;
  }
  const std::string folder = browser_folder();
  HostIo io{platform::read_std_input_some, platform::write_std_output,
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }};
  return browser_host_loop(io, folder, signal);
}

}  // namespace velmoth::shelf
