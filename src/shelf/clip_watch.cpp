/*
 * Turns clipboard change notices into history entries and shelf pictures. The hooks lead to
 * clipboard_updated, which starts clip_watch_pass on its own thread; the pass lists the formats
 * once and lets the shelf and the history each pick from that list. Raw bytes are copied out while
 * the clipboard is open, and finish_capture decodes, measures and hashes them after it is closed.
 * The pending flag, the sequence number of the program's own copy and the listener's state live in
 * function statics shared by all threads.
 */
#include "shelf/clip_watch.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "platform/clipboard.hpp"
#include "platform/window.hpp"
#include "shelf/clip_commands.hpp"
#include "shelf/clip_formats.hpp"
#include "shelf/clip_store.hpp"
#include "shelf/copied_picture.hpp"
#include "shelf/shelf_intake.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::shelf {
namespace {

constexpr int kOpenAttempts = 10;
constexpr auto kOpenSpacing = std::chrono::milliseconds(20);
// Windows numbers registered formats from here up. Lower numbers are predefined and have no name
// to ask for, so their ClipFormat name stays empty.
constexpr std::uint32_t kFirstRegisteredFormat = 0xC000;

bool has_format(const std::vector<ClipFormat>& formats, std::uint32_t number) {
  for (const auto& f : formats)
    if (f.number == number) return true;
  return false;
}

// What step 7 of a pass read: a text's bytes or a DIB's, to be finished after closing.
struct RawCapture {
  bool is_text = false;
  std::string bytes;
};

// Text wins over a picture: when both are present and the text cannot be read, the result is none
// and the picture is not tried.
std::optional<RawCapture> take_history_capture(const std::vector<ClipFormat>& formats) {
  if (clip_exclusions(formats) || has_format(formats, platform::kCF_HDROP)) return std::nullopt;
  if (has_format(formats, platform::kCF_UNICODETEXT)) {
    auto bytes = clip_read_format(platform::kCF_UNICODETEXT, kClipReadLimit);
    if (!bytes) return std::nullopt;
    return RawCapture{true, std::move(*bytes)};
  }
  // Windows converts between CF_BITMAP and CF_DIB, so the DIB can be requested even when only the
  // bitmap is listed.
  if (has_format(formats, platform::kCF_DIB) || has_format(formats, platform::kCF_BITMAP)) {
    auto bytes = clip_read_format(platform::kCF_DIB, kClipReadLimit);
    if (!bytes) return std::nullopt;
    return RawCapture{false, std::move(*bytes)};
  }
  return std::nullopt;
}

// The capture as the store takes it; none when it is not to be stored.
std::optional<ClipCapture> finish_capture(RawCapture raw) {
  ClipCapture c;
  c.added = static_cast<std::int64_t>(now_ms());
  // The id and `added` share one time; the counter tells apart captures made in the same
  // millisecond.
  c.id = make_shelf_id(static_cast<std::uint64_t>(c.added), clip_id_counter().fetch_add(1));
  if (raw.is_text) {
    // Fewer than 2 bytes hold no UTF-16 unit, and a first unit of 0 ends the text before it
    // starts.
    if (raw.bytes.size() < 2 || (raw.bytes[0] == 0 && raw.bytes[1] == 0)) return std::nullopt;
    c.kind = EntryKind::text;
    c.text = utf16_clip_text(raw.bytes);
    c.size = c.text.size();
    // The item limit applies to the converted text, not to the UTF-16 bytes that were read.
    if (trim_white_space(std::string_view(c.text)).empty() || c.size > kClipMaxItemBytes) return std::nullopt;
    c.hash = fnv1a64(c.text);
    return c;
  }
  auto png = dib_to_png(raw.bytes);
  // Only the encoded size counts here: a 20 MB DIB is kept if its PNG comes to 8,388,608 bytes or
  // less.
  if (!png || png->png.size() > kClipMaxItemBytes) return std::nullopt;
  c.kind = EntryKind::image;
  c.w = png->w;
  c.h = png->h;
  c.size = png->png.size();
  c.hash = fnv1a64(png->png);
  // Moved last, because the size and the hash above still read these bytes.
  c.png = std::move(png->png);
  return c;
}

// `applied` is the last state the system accepted. The mutex makes comparing it, calling the
// system and updating it one step.
struct ListenerState {
  std::mutex mutex;
  bool applied = false;
};
ListenerState& listener_state() {
  static ListenerState s;
  return s;
}

}  // namespace

std::atomic<bool>& clip_pending() {
  static std::atomic<bool> v{false};
  return v;
}
std::atomic<std::uint32_t>& own_copy_sequence() {
  static std::atomic<std::uint32_t> v{0};
  return v;
}

bool open_clipboard_retrying() {
  for (int i = 0; i < kOpenAttempts; ++i) {
    // No sleep before the first try, so ten failures cost nine waits, about 180 ms.
    if (i > 0) std::this_thread::sleep_for(kOpenSpacing);
    if (platform::open_clipboard(top_window_handle())) return true;
  }
  return false;
}

std::vector<ClipFormat> clip_format_list() {
  std::vector<ClipFormat> out;
  // 0 asks for the first format, each number asks for the one after it, and a returned 0 ends the
  // list.
  for (std::uint32_t f = platform::enum_clipboard_formats(0); f != 0;
       f = platform::enum_clipboard_formats(f)) {
    ClipFormat format{f, {}};
    if (f >= kFirstRegisteredFormat) {
      if (auto name = platform::get_clipboard_format_name(f)) {
        // The system's buffer holds 127 units and the 0.
        std::u16string wide = to_utf16(*name);
        // The cut can split a surrogate pair, so the conversion back has to be the lossy one.
        if (wide.size() > 127) wide.resize(127);
        format.name = from_utf16_lossy(wide);
      }
    }
    out.push_back(std::move(format));
  }
  return out;
}

std::optional<std::string> clip_read_format(std::uint32_t format, std::size_t limit) {
  // The handle stays the clipboard's property: it is not freed here, and the bytes are copied out
  // before the clipboard is closed.
  const platform::Hglobal handle = platform::get_clipboard_data(format);
  if (handle == 0) return std::nullopt;
  const std::size_t size = platform::global_size(handle);
  if (size < 1 || size > limit) return std::nullopt;
  const auto bytes = platform::global_lock(handle);
  if (bytes.empty()) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), size));
  (void)platform::global_unlock(handle);
  return out;
}

std::uint32_t find_named_format(const std::vector<ClipFormat>& formats, std::string_view name) {
  for (const auto& f : formats)
    if (f.number >= kFirstRegisteredFormat && f.name == name) return f.number;
  return 0;
}

bool clip_exclusions(const std::vector<ClipFormat>& formats) {
  if (find_named_format(formats, "ExcludeClipboardContentFromMonitorProcessing") != 0) return true;
  if (find_named_format(formats, "Clipboard Viewer Ignore") != 0) return true;
  for (const std::string_view name : {"CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"}) {
    const std::uint32_t f = find_named_format(formats, name);
    if (f == 0) continue;
    auto data = clip_read_format(f, kClipReadLimit);
    // Only four zero bytes at the start exclude: 00 00 00 00 does, 01 00 00 00 does not. An
    // unreadable or shorter value does not exclude either.
    if (data && data->size() >= 4 && (*data)[0] == 0 && (*data)[1] == 0 && (*data)[2] == 0 && (*data)[3] == 0)
      return true;
  }
  return false;
}

void clip_watch_pass(CoreServices& app) {
  // Cleared before anything is read, so a change that arrives during this pass starts another one.
  // Cleared at the end, it would swallow that change.
  clip_pending().store(false);
  const bool history = app.prefs.on(Pref::clipHistory);
  const bool shelf = app.prefs.on(Pref::copyShelf);
  if (!history && !shelf) return;
  if (platform::get_clipboard_sequence_number() == own_copy_sequence().load()) return;
  // Both windows are noted before the retries, which may sleep long enough for the user to switch
  // to another program.
  const platform::Hwnd owner = platform::get_clipboard_owner();
  const platform::Hwnd foreground = platform::get_foreground_window();
  if (!open_clipboard_retrying()) return;
  const auto formats = clip_format_list();
  std::optional<CopiedPicture> picture;
  if (shelf) picture = take_copied_picture(formats, owner, foreground);
  std::optional<RawCapture> raw;
  if (history) raw = take_history_capture(formats);
  (void)platform::close_clipboard();

  // The two results are independent: a missing history capture ends the pass only after the
  // picture has been shelved.
  if (picture) shelve_copied_picture(app, *picture);
  if (!raw) return;
  auto capture = finish_capture(std::move(*raw));
  if (!capture) return;
  // The switch is handed over as a question rather than the value read earlier, since it may have
  // been turned off during the conversion.
  add_clip_entry(clipboard_dir(), *capture, [&app] { return app.prefs.on(Pref::clipHistory); });
  emit_clip_list(app);
}

void clipboard_updated(CoreServices& app) {
  if (!app.prefs.on(Pref::clipHistory) && !app.prefs.on(Pref::copyShelf)) return;
  // exchange tests and sets in one step, so two updates arriving together cannot both start a
  // thread.
  if (clip_pending().exchange(true)) return;
  auto thread = spawn_thread("velmoth-clip", [&app] { clip_watch_pass(app); });
  if (!thread) {
    // No pass will run to clear the flag; left set, it would make every later update return early.
    clip_pending().store(false);
    return;
  }
  // The detached thread keeps a reference to `app`, which must therefore outlive it.
  thread->detach();
}

void sync_clipboard_listener(CoreServices& app, platform::Hwnd window) {
  if (window == 0) return;
  const bool wanted = app.prefs.on(Pref::clipHistory) || app.prefs.on(Pref::copyShelf);
  ListenerState& s = listener_state();
  std::lock_guard lock(s.mutex);
  if (wanted == s.applied) return;
  const bool done = wanted ? platform::add_clipboard_format_listener(window)
                           : platform::remove_clipboard_format_listener(window);
  // Recorded only on success, so the next sync tries a failed call again.
  if (done) s.applied = wanted;
}

void install_clipboard_hooks(CoreServices& app, std::function<platform::Hwnd()> listener_window) {
  ClipboardHooks& hooks = app.hooks.clipboard;
  hooks.clipboard_updated = [&app] { clipboard_updated(app); };
  // The window is asked for at each sync, not at installation, so it may be created later; until
  // then 0 makes the sync do nothing.
  hooks.sync_clipboard_listener = [&app, window = std::move(listener_window)] {
    sync_clipboard_listener(app, window ? window() : 0);
  };
  hooks.with_history_lock = [](const std::function<void()>& work) {
    std::lock_guard lock(clip_history_lock());
    work();
  };
  hooks.emit_clip_list = [&app] { emit_clip_list(app); };
}

}  // namespace velmoth::shelf
