// Shell item arrays, their data objects and a drag and drop answered by the desk's person.
// The drag's modal loop runs on the caller's thread and serves its window messages and its
// loop's queued work while it waits, as the pop-up menu's loop does.
#include "platform/drag_drop.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/text.hpp"
#include "platform/message.hpp"
#include "platform/standin/drag_drop_control.hpp"
#include "platform/standin/modal_loop.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {
namespace {

// Wakes a drag's modal loop to look at its answer; carries nothing.
constexpr std::uint32_t kDragWake = 0x8000 + 0x3A3;  // WM_APP range

// The shell's ID-list format as the stand-in writes it: the count, the offsets of the parent
// list and of each item, an empty parent list, then each item as its byte count and the
// UTF-16 parsing name with a closing NUL.
std::vector<std::uint8_t> id_list_array(const std::vector<std::string>& paths) {
  std::vector<std::uint8_t> out;
  auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  std::vector<std::u16string> names;
  for (const auto& p : paths) names.push_back(to_utf16(p));
  u32(static_cast<std::uint32_t>(paths.size()));
  std::uint32_t at = 4 + 4 * static_cast<std::uint32_t>(paths.size() + 1);
  u32(at);
  at += 2;
  for (const auto& n : names) {
    u32(at);
    at += 2 + static_cast<std::uint32_t>(n.size() + 1) * 2 + 2;
  }
  u16(0);
  for (const auto& n : names) {
    u16(static_cast<std::uint16_t>(2 + (n.size() + 1) * 2));
    for (char16_t c : n) u16(static_cast<std::uint16_t>(c));
    u16(0);
    u16(0);  // the list's end
  }
  return out;
}

class ShellItemsData final : public DataObject {
 public:
  explicit ShellItemsData(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::vector<std::uint32_t> formats() const override {
    return {kCF_HDROP, register_clipboard_format(kCFSTR_SHELLIDLIST)};
  }
  std::optional<std::vector<std::uint8_t>> get_data(std::uint32_t format) const override {
    if (format == kCF_HDROP) return drop_files_bytes(paths_);
    if (format == register_clipboard_format(kCFSTR_SHELLIDLIST)) return id_list_array(paths_);
    return std::nullopt;
  }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

struct Drags {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<standin::DragAnswer> scripted;
  std::vector<standin::DragSeen> seen;
  std::optional<std::size_t> waiting;  // index into seen
  std::uint32_t thread = 0;
};

Drags& drags() {
  static Drags d;
  return d;
}

}  // namespace

std::expected<std::shared_ptr<DataObject>, HResult> ShellItemArray::data_object() const {
  if (paths_.empty()) return std::unexpected(kE_INVALIDARG);
  return std::make_shared<ShellItemsData>(paths_);
}

std::expected<ShellItemArray, HResult> sh_create_shell_item_array_from_id_lists(
    const std::vector<ItemIdList>& lists) {
  if (lists.empty()) return std::unexpected(kE_INVALIDARG);
  std::vector<std::string> paths;
  for (const auto& l : lists) paths.push_back(l.path);
  return ShellItemArray(std::move(paths));
}

HResult sh_do_drag_drop(Hwnd source, const std::shared_ptr<DataObject>& object, std::uint32_t allowed,
                        std::uint32_t* effect) {
  if (effect != nullptr) *effect = kDROPEFFECT_NONE;
  if (!object || allowed == 0) return kE_INVALIDARG;
  std::vector<std::string> paths;
  if (auto bytes = object->get_data(kCF_HDROP))
    if (auto files = drag_query_files(*bytes)) paths = std::move(*files);
  Drags& d = drags();
  ensure_message_queue();
  std::size_t index = 0;
  {
    std::unique_lock lock(d.mutex);
    // One drag at a time in the session, as one pointer carries it.
    if (d.waiting) return kE_FAIL;
    d.seen.push_back(standin::DragSeen{source, std::move(paths), allowed, std::nullopt});
    index = d.seen.size() - 1;
    if (!d.scripted.empty()) {
      d.seen[index].answer = std::move(d.scripted.front());
      d.scripted.pop_front();
    } else {
      d.waiting = index;
      d.thread = current_thread_id();
    }
    d.cv.notify_all();
  }
  const auto deadline = std::chrono::steady_clock::now() + standin::kDragPatience;
  auto answered = [&] {
    std::lock_guard lock(d.mutex);
    return d.seen[index].answer.has_value();
  };
  if (!answered()) {
    standin::ModalHost* host = standin::thread_modal_host();
    if (host != nullptr) host->enter_modal();
    std::optional<int> quit;
    while (!answered()) {
      Msg msg;
      while (peek_message(msg, 0, 0, 0, kPM_REMOVE)) {
        if (msg.message == kWM_QUIT) {
          quit = static_cast<int>(msg.wparam);
          break;
        }
        if (msg.hwnd != 0) (void)dispatch_message(msg);
      }
      if (quit || std::chrono::steady_clock::now() >= deadline) break;
      if (host != nullptr) host->run_waiting_work();
      if (answered()) break;
      (void)wait_message(1000);
    }
    if (host != nullptr) host->leave_modal();
    if (quit) post_quit_message(*quit);
  }
  {
    // Also when the answer came before the first look: the drag is over either way.
    std::lock_guard lock(d.mutex);
    if (!d.seen[index].answer) d.seen[index].answer = standin::DragAnswer{};  // cancelled
    if (d.waiting == index) d.waiting.reset();
    d.cv.notify_all();
  }
  std::uint32_t took = 0;
  {
    std::lock_guard lock(d.mutex);
    took = d.seen[index].answer->effect & allowed;
    d.seen[index].answer->effect = took;
  }
  if (took == kDROPEFFECT_NONE) return kDRAGDROP_S_CANCEL;
  if (effect != nullptr) *effect = took;
  return kDRAGDROP_S_DROP;
}

namespace standin {

void script_drag(DragAnswer answer) {
  std::lock_guard lock(drags().mutex);
  drags().scripted.push_back(std::move(answer));
}

std::optional<DragSeen> waiting_drag() {
  Drags& d = drags();
  std::lock_guard lock(d.mutex);
  if (!d.waiting) return std::nullopt;
  return d.seen[*d.waiting];
}

std::optional<DragSeen> wait_for_drag() {
  Drags& d = drags();
  std::unique_lock lock(d.mutex);
  if (!d.cv.wait_for(lock, std::chrono::seconds(10), [&] { return d.waiting.has_value(); }))
    return std::nullopt;
  return d.seen[*d.waiting];
}

bool answer_drag(DragAnswer answer) {
  Drags& d = drags();
  std::uint32_t thread = 0;
  {
    std::lock_guard lock(d.mutex);
    if (!d.waiting || d.seen[*d.waiting].answer) return false;
    d.seen[*d.waiting].answer = std::move(answer);
    thread = d.thread;
    d.cv.notify_all();
  }
  (void)post_thread_message(thread, kDragWake, 0, 0);
  return true;
}

std::vector<DragSeen> drags_seen() {
  std::lock_guard lock(drags().mutex);
  return drags().seen;
}

void reset_drags() {
  Drags& d = drags();
  std::lock_guard lock(d.mutex);
  d.scripted.clear();
  if (d.waiting) {
    d.seen[*d.waiting].answer = DragAnswer{};
    (void)post_thread_message(d.thread, kDragWake, 0, 0);
  }
  d.seen.erase(d.seen.begin(),
               d.waiting ? d.seen.begin() + static_cast<std::ptrdiff_t>(*d.waiting) : d.seen.end());
  if (d.waiting) d.waiting = 0;
}

}  // namespace standin
}  // namespace velmoth::platform
