/*
 * Builds the list of held files for the window, sends it, and wakes whoever waits for shelf
 * changes. A change goes through shelf_changed, which sends a fresh list first and then calls the
 * stored wake function. The list joins the store's index with the in-flight counters and adds to
 * each row the program for that kind of file, looked up once per extension. The program cache, the
 * wake function and the sending each have their own lock.
 */
#include "shelf/shelf_state.hpp"

#include <map>
#include <mutex>

#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/icons.hpp"
#include "platform/file_associations.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "shelf/shelf_store.hpp"

namespace velmoth::shelf {
namespace {

struct AssocCache {
  std::mutex mutex;
  std::map<std::string, std::string> exe;  // ".pdf" -> program path ("" when none)
};

AssocCache& assoc_exe_cache() {
  static AssocCache cache;
  return cache;
}

struct Wake {
  std::mutex mutex;
  std::function<void()> wake;
};

Wake& shelf_wake() {
  static Wake w;
  return w;
}

// Serialises building and sending, so lists reach the vask in the order they were built.
std::mutex& send_lock() {
  static std::mutex m;
  return m;
}

std::string lookup_exe(const std::string& key) {
  std::u16string buffer(1024, u'\0');
  std::uint32_t units = static_cast<std::uint32_t>(buffer.size());
  // With the no-truncate flag a path too long for the buffer is an error, not a shortened path;
  // every failure gives an empty answer.
  const auto hr =
      platform::assoc_query_string(platform::kASSOCF_INIT_IGNOREUNKNOWN | platform::kASSOCF_NOTRUNCATE,
                                   platform::kASSOCSTR_EXECUTABLE, to_utf16(key), buffer, &units);
  if (hr != platform::kS_OK) return {};
  const auto nul = buffer.find(u'\0');
  return from_utf16_lossy(std::u16string_view(buffer).substr(0, nul));
}

}  // namespace

std::string shelf_app_for(std::string_view name) {
  const auto dot = name.rfind('.');
  // No dot, or the only dot is the first character (".gitignore"): no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  // Lower case lets "A.PDF" and "b.pdf" share the entry ".pdf"; a name ending in a dot leaves only
  // "." and has no program.
  const std::string key = "." + lower_case(name.substr(dot + 1));
  if (key == ".") return {};
  AssocCache& cache = assoc_exe_cache();
  // Held during the lookup as well, so two threads that meet a new extension do not both query it.
  std::lock_guard lock(cache.mutex);
  auto it = cache.exe.find(key);
  // Empty answers are stored too, so an extension without a program is not queried again.
  if (it == cache.exe.end()) it = cache.exe.emplace(key, lookup_exe(key)).first;
  return it->second;
}

ShelfState shelf_list_state(std::string_view dir) {
  ShelfState state;
  const auto items = shelf_indexed(dir);
  std::uint64_t held = 0;
  // Hidden items count too, since they still take room: 300 bytes visible, 200 hidden and 100 in
  // flight give 600 held.
  for (const auto& [item, thumb] : items)
    held = item.size > UINT64_MAX - held ? UINT64_MAX : held + item.size;
  const std::uint64_t flight = shelf_bytes_in_flight().load();
  state.held = flight > UINT64_MAX - held ? UINT64_MAX : held + flight;
  for (const auto& [item, thumb] : items) {
    if (!is_visible(item)) continue;
    ShelfStateItem row;
    row.id = item.id;
    row.name = item.name;
    row.size = item.size;
    row.added = item.added;
    row.pinned = item.pinned;
    row.ends = ends(item);
    row.thumb = thumb;
    row.app = shelf_app_for(item.name);
    state.items.push_back(std::move(row));
  }
  state.busy = shelf_files_in_flight().load();
  return state;
}

Json shelf_state_json(const ShelfState& state) {
  Json items = Json::array();
  for (const auto& i : state.items) {
    Json row = Json::object();
    row["id"] = i.id;
    row["name"] = i.name;
    row["size"] = i.size;
    row["added"] = i.added;
    row["pinned"] = i.pinned;
    row["ends"] = i.ends ? Json(*i.ends) : Json(nullptr);
    row["thumb"] = i.thumb;
    row["app"] = i.app;
    items.push_back(std::move(row));
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  out["busy"] = state.busy;
  out["held"] = state.held;
  out["cap"] = state.cap;
  return out;
}

// Has the STA worker make the picture and blocks until it replies. A failure on the way just
// leaves the item without a thumbnail.
void shelf_thumbnail(std::string_view folder, const std::string& file) {
  auto reply = std::make_shared<com_detail::Reply<std::optional<PngBytes>>>();
  if (!com_sta_worker().submit(shell_thumb_job(file, reply))) return;
  auto png = reply->wait();
  if (!png || !*png) return;
  const auto& bytes = **png;
  // The index is told only once the picture is written, so it does not announce a file that failed
  // to be stored.
  if (platform::write_file(platform::join_path(folder, kThumbName),
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    shelf_index_thumb(folder);
}

void send_shelf_list(CoreServices& app) {
  std::lock_guard lock(send_lock());
  app.events.emit_to("top", "shelf", shelf_state_json(shelf_list_state(shelf_dir())));
}

void shelf_changed(CoreServices& app) {
  send_shelf_list(app);
  std::function<void()> wake;
  {
    std::lock_guard lock(shelf_wake().mutex);
    // Copied out and called without the lock, so the callback may itself call set_shelf_wake. One
    // replaced in the meantime can still run once more.
    wake = shelf_wake().wake;
  }
  if (wake) wake();
}

void set_shelf_wake(std::function<void()> wake) {
  std::lock_guard lock(shelf_wake().mutex);
  shelf_wake().wake = std::move(wake);
}

}  // namespace velmoth::shelf
