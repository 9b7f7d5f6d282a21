/*
 * Answers the clipboard history's commands from the index kept on disk, and puts a chosen entry
 * back on the clipboard. Each list, change or copy loads the index anew under clip_history_lock;
 * pin, remove and clear pass a change function to change_index, and answer_after_change then sends
 * the fresh list. A copy reads its entry under the lock but touches the clipboard after releasing
 * it. With the history switched off the list is empty, changes do nothing, and a copy answers
 * false.
 */
#include "shelf/clip_commands.hpp"

#include <algorithm>
#include <cstring>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "platform/clipboard.hpp"
#include "shelf/clip_watch.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::size_t kPreviewChars = 160;

bool history_on(const CoreServices& app) { return app.prefs.on(Pref::clipHistory); }

// Loads, changes and saves the index under the lock; the dropped ids' files go only after the
// save. The save's error text, if it failed.
std::optional<std::string> change_index(
    CoreServices& app, const std::function<std::vector<std::string>(std::vector<ClipEntry>&)>& change) {
  std::lock_guard lock(clip_history_lock());
  // With the history off the change is skipped without an error, so the command still answers
  // null.
  if (!history_on(app)) return std::nullopt;
  const std::string dir = clipboard_dir();
  auto entries = load_clip_index(dir);
  const auto dropped = change(entries);
  // A failed save can leave the old index naming the dropped entries, so their files must then
  // stay.
  if (auto failed = save_clip_index(dir, entries)) {
    log_line("clipboard history: could not save");
    return failed;
  }
  clip_entries_delete(dir, dropped);
  return std::nullopt;
}

Outcome answer_after_change(CoreServices& app, std::optional<std::string> failed) {
  // change_index has released the lock by now, and clip_list_build takes it again itself. The list
  // is sent after a failure too, so that the receiver shows what is stored.
  emit_clip_list(app);
  if (failed) return std::unexpected(std::move(*failed));
  return Answer(Json(nullptr));
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Puts `data` on the clipboard as `format`; true when the clipboard took it.
bool put_on_clipboard(std::uint32_t format, const std::string& data) {
  if (!open_clipboard_retrying()) return false;
  bool set = false;
  const platform::Hglobal memory = platform::global_alloc(platform::kGMEM_MOVEABLE, data.size());
  if (memory != 0) {
    const auto bytes = platform::global_lock(memory);
    if (bytes.size() >= data.size()) {
      std::memcpy(bytes.data(), data.data(), data.size());
      (void)platform::global_unlock(memory);
      set = platform::empty_clipboard() && platform::set_clipboard_data(format, memory) != 0;
    }
    // Windows owns the memory once set_clipboard_data succeeds, so it is freed here only when that
    // did not happen.
    if (!set) (void)platform::global_free(memory);
  }
  // Read while the clipboard is still open, so no other program can have changed it in between. It
  // is stored after a failed copy too.
  own_copy_sequence().store(platform::get_clipboard_sequence_number());
  (void)platform::close_clipboard();
  return set;
}

}  // namespace

std::string clip_preview(std::string_view text) {
  std::u32string out;
  // The trim comes first, so leading blanks do not use up the 160 code points. Line breaks and
  // other control characters become spaces, keeping the preview on one line.
  for (const char32_t c : to_utf32(trim_white_space(text))) {
    if (out.size() == kPreviewChars) break;
    out.push_back(c < 32 || (c >= 127 && c <= 159) ? U' ' : c);
  }
  return from_utf32(out);
}

Json clip_list_build(CoreServices& app) {
  Json list = Json::array();
  std::lock_guard lock(clip_history_lock());
  if (!history_on(app)) return list;
  for (const auto& e : load_clip_index(clipboard_dir()))
    list.push_back(
        json_object_of({{"id", e.id},
                        {"kind", e.kind == EntryKind::text ? "text" : "image"},
                        {"added", e.added},
                        {"pinned", e.pinned},
                        {"size", e.size},
                        {"preview", e.kind == EntryKind::text ? clip_preview(e.text) : std::string()},
                        {"w", e.w},
                        {"h", e.h}}));
  return list;
}

void emit_clip_list(CoreServices& app) { app.events.emit_to("top", "clip", clip_list_build(app)); }

std::string clip_dib_of(const RgbPicture& p) {
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and give (15 + 3) & ~3 = 16.
  const std::size_t row = (std::size_t{p.w} * 3 + 3) & ~std::size_t{3};
  std::string out;
  out.reserve(40 + row * p.h);
  put_u32(out, 40);
  put_u32(out, p.w);
  put_u32(out, p.h);
  put_u16(out, 1);
  put_u16(out, 24);
  // Six zero fields end the 40-byte header; the first of them, compression, means plain
  // uncompressed pixels when 0.
  for (int i = 0; i < 6; ++i) put_u32(out, 0);
  // A positive height means bottom-up rows, so the last row of the picture goes first; pixels are
  // stored blue, green, red.
  for (std::uint32_t y = p.h; y-- > 0;) {
    const std::size_t start = out.size();
    for (std::uint32_t x = 0; x < p.w; ++x) {
      const std::uint8_t* px = p.rgb.data() + (std::size_t{y} * p.w + x) * 3;
      out.push_back(static_cast<char>(px[2]));
      out.push_back(static_cast<char>(px[1]));
      out.push_back(static_cast<char>(px[0]));
    }
    out.resize(start + row, '\0');
  }
  return out;
}

void install_clip_commands(CommandHandlers& h) {
  h.clip_list = [](Call& call, ClipListArgs&) -> Outcome { return Answer(clip_list_build(call.services())); };
  h.clip_thumb = [](Call& call, ClipThumbArgs& a) -> Outcome {
    if (!history_on(call.services())) return std::unexpected(std::string("off"));
    auto bytes = clip_entry_read(clipboard_dir(), a.id, true);
    if (!bytes) return std::unexpected(std::string("no picture"));
    return Answer(Bytes(bytes->begin(), bytes->end()));
  };
  h.clip_pin = [](Call& call, ClipPinArgs& a) -> Outcome {
    auto failed = change_index(call.services(), [&](std::vector<ClipEntry>& entries) {
      for (auto& e : entries)
        if (e.id == a.id) e.pinned = a.on;
      return std::vector<std::string>{};
    });
    return answer_after_change(call.services(), std::move(failed));
  };
  h.clip_remove = [](Call& call, ClipRemoveArgs& a) -> Outcome {
    auto failed = change_index(call.services(), [&](std::vector<ClipEntry>& entries) {
      std::erase_if(entries, [&](const ClipEntry& e) { return e.id == a.id; });
      return std::vector<std::string>{a.id};
    });
    return answer_after_change(call.services(), std::move(failed));
  };
  h.clip_clear = [](Call& call, ClipClearArgs&) -> Outcome {
    // The ids are gathered before the erase, because the entries that hold them are gone
    // afterwards.
    auto failed = change_index(call.services(), [](std::vector<ClipEntry>& entries) {
      std::vector<std::string> dropped;
      for (const auto& e : entries)
        if (!e.pinned) dropped.push_back(e.id);
      std::erase_if(entries, [](const ClipEntry& e) { return !e.pinned; });
      return dropped;
    });
    return answer_after_change(call.services(), std::move(failed));
  };
  h.clip_copy = [](Call& call, ClipCopyArgs& a) -> Outcome {
    if (!history_on(call.services())) return Answer(Json(false));
    std::optional<ClipEntry> entry;
    {
      // The lock ends with this block: opening the clipboard is retried and may take a while, and
      // other history commands need not wait for it.
      std::lock_guard lock(clip_history_lock());
      for (auto& e : load_clip_index(clipboard_dir()))
        if (e.id == a.id) {
          entry = std::move(e);
          break;
        }
    }
    if (!entry) return Answer(Json(false));
    if (entry->kind == EntryKind::text) {
      std::string data;
      for (const char16_t u : to_utf16(entry->text)) put_u16(data, u);
      // CF_UNICODETEXT must end with a zero unit: "A" becomes the bytes 41 00 00 00.
      put_u16(data, 0);
      return Answer(Json(put_on_clipboard(platform::kCF_UNICODETEXT, data)));
    }
    auto png = clip_entry_read(clipboard_dir(), entry->id, false);
    if (!png) return Answer(Json(false));
    auto picture = decode_rgb_png(*png);
    if (!picture) return Answer(Json(false));
    return Answer(Json(put_on_clipboard(platform::kCF_DIB, clip_dib_of(*picture))));
  };
}

}  // namespace velmoth::shelf
