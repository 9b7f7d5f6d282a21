#include "media/download_progress.hpp"

#include <algorithm>

#include "apps/window_commands.hpp"
#include "core/core_services.hpp"
#include "core/events.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kMaxNameChars = 200;
constexpr std::uint64_t kSmallestDownload = 0x100000;

// Decodes one UTF-8 sequence at `at`; nothing (and one byte on) for a broken one.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) {
    ++at;
    return std::nullopt;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  at += len;
  return cp;
}

bool hidden_code_point(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x180E || c == 0x061C;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::uint64_t> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

const char* kind_text(DlEvent::Kind k) {
  switch (k) {
    case DlEvent::Kind::start: return "start";
    case DlEvent::Kind::progress: return "progress";
    case DlEvent::Kind::end: return "end";
    case DlEvent::Kind::poll: return "poll";
  }
  return "poll";
}

// A download the browser finished, announced like one seen in the Downloads folder. Only a file
// inside the user's Downloads folder: a report names the path, and another process should not
// make the vask offer to open any file it likes.
void announce_finished(Downloads& downloads, EventOutlet& app, const std::string& path) {
  const auto info = platform::file_info(path);
  if (!info || info->is_folder || info->size < kSmallestDownload) return;
  const auto folder = platform::known_folder_path(platform::KnownFolder::Downloads);
  if (!folder || !inside_folder(*folder, path)) return;
  if (!downloads.recently_announced(path, downloads.clock().now_ms())) return;
  downloads.announce_download({platform::file_name(path), path, info->size, is_runnable_name(path), 1}, app);
}

}  // namespace

std::string clean_download_name(std::string_view name) {
  const auto cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  std::string out;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < name.size() && chars < kMaxNameChars;) {
    const auto cp = next_code_point(name, at);
    if (!cp || hidden_code_point(*cp)) continue;
    put_utf8(out, *cp);
    ++chars;
  }
  return out;
}

std::expected<DlEvent, std::string> read_dl_event(const Json& request, std::uint32_t src) {
  if (!request.is_object()) return std::unexpected("a report is an object");
  const auto ev = request.find("ev");
  if (ev == request.end() || !ev->is_string()) return std::unexpected("ev is not text");
  DlEvent r;
  r.src = src;
  const std::string kind = ev->get<std::string>();
  auto read_id = [&]() -> std::expected<std::uint64_t, std::string> {
    const auto id = request.find("id");
    if (id == request.end()) return std::unexpected("id is missing");
    if (auto v = read_u64(*id)) return *v;
    return std::unexpected("id is not an unsigned number");
  };
  if (kind == "start") {
    r.kind = DlEvent::Kind::start;
    auto id = read_id();
    if (!id) return std::unexpected(id.error());
    r.id = *id;
    const auto name = request.find("name");
    if (name != request.end() && !name->is_string()) return std::unexpected("name is not text");
    r.name = name == request.end() ? "" : clean_download_name(name->get<std::string>());
  } else if (kind == "progress") {
    r.kind = DlEvent::Kind::progress;
    const auto items = request.find("items");
    if (items == request.end() || !items->is_array()) return std::unexpected("items is not a list");
    if (items->size() > kMaxProgressItems) return std::unexpected("more than 40 items");
    for (const auto& item : *items) {
      if (!item.is_object()) return std::unexpected("an item is not an object");
      DlItem d;
      auto field = [&](const char* key, std::uint64_t& into) {
        const auto v = item.find(key);
        if (v == item.end()) return false;
        const auto n = read_u64(*v);
        if (n) into = *n;
        return n.has_value();
      };
      if (!field("id", d.id) || !field("got", d.got) || !field("total", d.total))
        return std::unexpected("an item's id, got or total is not an unsigned number");
      const auto paused = item.find("paused");
      if (paused == item.end() || !paused->is_boolean()) return std::unexpected("an item's paused is not true or false");
      d.paused = paused->get<bool>();
      r.items.push_back(d);
    }
  } else if (kind == "end") {
    r.kind = DlEvent::Kind::end;
    auto id = read_id();
    if (!id) return std::unexpected(id.error());
    r.id = *id;
    const auto ok = request.find("ok");
    const bool well = ok != request.end() && ok->is_boolean() && ok->get<bool>();
    r.failed = !well;
    const auto path = request.find("path");
    if (path != request.end() && !path->is_null() && !path->is_string()) return std::unexpected("path is not text");
    if (well && path != request.end() && path->is_string()) {
      const std::string p = path->get<std::string>();
      if (p.size() <= 32'767 && platform::is_absolute_path(p) && p.find('\0') == std::string::npos) r.path = p;
    }
  } else if (kind == "poll") {
    r.kind = DlEvent::Kind::poll;
  } else {
    return std::unexpected("ev is not start, progress, end or poll");
  }
  return r;
}

Json download_progress_json(const DlEvent& report) {
  Json j = Json::object();
  j["src"] = report.src;
  j["ev"] = kind_text(report.kind);
  switch (report.kind) {
    case DlEvent::Kind::start:
      j["id"] = report.id;
      j["name"] = report.name;
      break;
    case DlEvent::Kind::progress: {
      Json items = Json::array();
      for (const auto& i : report.items) {
        Json item = Json::object();
        item["id"] = i.id;
        item["got"] = i.got;
        item["total"] = i.total;
        item["paused"] = i.paused;
        items.push_back(std::move(item));
      }
      j["items"] = std::move(items);
      break;
    }
    case DlEvent::Kind::end:
      j["id"] = report.id;
      j["failed"] = report.failed;
      break;
    case DlEvent::Kind::poll: break;
  }
  return j;
}

Json DownloadProgress::dl_event(EventOutlet* app, const DlEvent& report) {
  if (app) {
    app->emit_to("top", "download-progress", download_progress_json(report));
    if (report.kind == DlEvent::Kind::end && report.path) announce_finished(downloads_, *app, *report.path);
  }
  std::vector<DlOp> taken;
  {
    std::lock_guard lock(mutex_);
    auto split = std::stable_partition(pending_dl_ops_.begin(), pending_dl_ops_.end(),
                                       [&](const DlOp& op) { return op.src != report.src; });
    taken.assign(split, pending_dl_ops_.end());
    pending_dl_ops_.erase(split, pending_dl_ops_.end());
  }
  Json cmds = Json::array();
  for (const auto& op : taken) {
    Json o = Json::object();
    o["id"] = op.id;
    o["op"] = op.op;
    cmds.push_back(std::move(o));
  }
  return cmds;
}

std::expected<void, std::string> DownloadProgress::download_control(std::uint32_t src, std::uint64_t id,
                                                                    std::string_view op) {
  if (op != "pause" && op != "resume" && op != "cancel") return std::unexpected("unknown op");
  std::lock_guard lock(mutex_);
  std::erase_if(pending_dl_ops_, [&](const DlOp& o) { return o.src == src && o.id == id; });
  if (pending_dl_ops_.size() > kMaxDlOps - 2) pending_dl_ops_.resize(kMaxDlOps - 1);
  pending_dl_ops_.push_back({id, src, std::string(op)});
  return {};
}

std::vector<DlOp> DownloadProgress::pending() {
  std::lock_guard lock(mutex_);
  return pending_dl_ops_;
}

DownloadProgress& program_download_progress() {
  static DownloadProgress* p = new DownloadProgress(program_downloads());
  return *p;
}

void install_download_progress_commands(CommandHandlers& h, DownloadProgress& progress) {
  h.download_control = [&progress](Call&, DownloadControlArgs& a) -> Outcome {
    if (auto queued = progress.download_control(a.src, a.id, a.op); !queued) return std::unexpected(queued.error());
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
