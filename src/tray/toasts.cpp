/*
 * Polls Windows' notification list on a thread of its own and turns each toast that the last good
 * pass did not see into one JSON record. A pass compares the ids with the reader's memory, sends
 * the new records and stores counts per app in toast_counts(); its result sets how long the reader
 * sleeps. The names met on the way stay in app_names() for the `toast_apps` command. The other
 * commands deal with access to the list and with app names, the slow ones on other threads with
 * the reply sent later.
 */
#include "tray/toasts.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "platform/com.hpp"
#include "platform/notification_listener.hpp"
#include "platform/shell.hpp"
#include "tray/badges.hpp"
#include "tray/parked_threads.hpp"

namespace velmoth {
namespace {

// The bound of the reader's waits: a listener that hangs costs one pass, not the thread.
constexpr std::chrono::seconds kWaitBound{2};

struct AppNames {
  std::mutex mutex;
  std::map<std::string, std::string> names;
};
AppNames& app_names() {
  static AppNames* a = new AppNames();
  return *a;
}

// Waits for the operation within the bound; one that does not complete is cancelled.
template <class T>
std::expected<T, std::string> await(const std::shared_ptr<platform::AsyncOperation<T>>& op) {
  if (!op->wait_for(kWaitBound)) {
    op->cancel();
    return std::unexpected(std::string("no answer within 2 s"));
  }
  return op->results();
}

std::string joined_body(const std::vector<std::string>& texts) {
  std::string out;
  // The first text is the title, so the body starts at 1: {"Title", "Hi ", " ", "there"} gives "Hi
  // there".
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const std::string_view t = trim_white_space(std::string_view(texts[i]));
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return tidy_toast_text(out);
}

}  // namespace

// White-space runs become one space, with none at either end. The limit counts code points: 160
// stay as they are, 161 become 159 plus the ellipsis, again 160.
std::string tidy_toast_text(std::string_view text) {
  std::u32string out;
  for (char32_t c : to_utf32(text)) {
    if (is_white_space(c)) {
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == U' ') out.pop_back();
  if (out.size() > 160) {
    out.resize(159);
    out.push_back(U'\u2026');
  }
  return from_utf32(out);
}

std::string app_item_path(std::string_view app_id) {
  // A drive path such as "C:\x.exe" is used as it is; any other id becomes an item of the
  // AppsFolder. The length test also keeps the index 1 in range.
  if (app_id.size() > 2 && app_id[1] == ':') return std::string(app_id);
  return "shell:AppsFolder\\" + std::string(app_id);
}

bool own_app(std::string_view app_id) {
  // The file names are matched with their backslash, so a longer name with the same ending does
  // not count.
  const std::string lower = ascii_lower(app_id);
  return lower.find("studio.quorl.velmoth") != std::string::npos || lower.ends_with("\\larkspan.exe") ||
         lower.ends_with("\\velmoth.exe");
}

std::string access_word(bool ok, std::uint32_t status) {
  if (!ok) return "";
  switch (status) {
    case platform::kLISTENER_ACCESS_UNSPECIFIED: return "unspecified";
    case platform::kLISTENER_ACCESS_ALLOWED: return "allowed";
    case platform::kLISTENER_ACCESS_DENIED: return "denied";
    default: return "";
  }
}

// With `ask` false this only reads the status. With `ask` true it blocks until the user answers,
// so it needs a thread that may stay blocked for that long.
NotifAccess notif_access_status(bool ask) {
  (void)platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
  if (!ask) {
    const auto status = platform::listener_access_status();
    return status ? NotifAccess{true, *status} : NotifAccess{};
  }
  auto op = platform::request_listener_access();
  if (!op) return {};
  // The user's answer to the consent prompt takes as long as the user takes.
  while (!(*op)->wait_for(std::chrono::hours(24))) {
  }
  const auto status = (*op)->results();
  return status ? NotifAccess{true, *status} : NotifAccess{};
}

bool toast_pass(ToastReaderMemory& memory, const std::function<void(const Json&)>& emit_toast) {
  const auto store_counts = [](const std::vector<std::string>& apps) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& a : apps) ++counts[a];
    ToastCounts& tc = toast_counts();
    std::lock_guard lock(tc.mutex);
    tc.counts = std::move(counts);
    tc.read_at = std::chrono::steady_clock::now();
  };
  const auto status = platform::listener_access_status();
  std::expected<std::vector<platform::UserNotification>, std::string> list = std::unexpected(std::string());
  if (status && *status == platform::kLISTENER_ACCESS_ALLOWED)
    if (auto op = platform::get_toast_notifications()) list = await(*op);
  // On a failed pass the counts are emptied but the memory is kept, so toasts that arrived
  // meanwhile are still new to the next pass that succeeds.
  if (!list) {
    store_counts({});
    return false;
  }
  std::vector<std::uint32_t> ids;
  for (const auto& n : *list) ids.push_back(n.id);

  // For an unchanged list no records are built, but storing the counts again renews `read_at`.
  if (memory.previous_ids && *memory.previous_ids == ids) {
    store_counts(memory.previous_apps);
    return true;
  }
  std::vector<std::uint32_t> fresh;
  // Without a memory nothing is fresh: the first good pass only learns what is already in the
  // list. After that, going from {4, 7} to {7, 9} makes only 9 fresh.
  if (memory.previous_ids)
    for (auto id : ids)
      if (std::find(memory.previous_ids->begin(), memory.previous_ids->end(), id) ==
          memory.previous_ids->end())
        fresh.push_back(id);

  std::vector<std::string> apps;
  std::vector<Json> records;
  for (const auto& n : *list) {
    if (!n.app_id) continue;
    const std::string& app = *n.app_id;
    // Counted before the filter: the program's own toasts and the old ones are in the counts,
    // though neither gives a record.
    apps.push_back(app);
    if (std::find(fresh.begin(), fresh.end(), n.id) == fresh.end() || own_app(app)) continue;
    const std::vector<std::string> texts = n.texts ? *n.texts : std::vector<std::string>{};
    Json r = Json::object();
    r["id"] = n.id;
    r["app"] = app;
    r["path"] = app_item_path(app);
    r["name"] = n.display_name ? *n.display_name : std::string();
    r["title"] = texts.empty() ? std::string() : tidy_toast_text(texts[0]);
    r["body"] = joined_body(texts);
    records.push_back(std::move(r));
  }
  // Remembered before the sending, so these ids count as seen even if an emit throws.
  memory.previous_ids = ids;
  memory.previous_apps = apps;
  for (const auto& r : records) {
    {
      std::lock_guard lock(app_names().mutex);
      app_names().names[r["app"].get<std::string>()] = r["name"].get<std::string>();
    }
    if (emit_toast) emit_toast(r);
  }
  store_counts(apps);
  return true;
}

std::uint32_t next_toast_backoff(std::uint32_t backoff, bool ok) {
  if (ok) return 5;
  // Failures in a row wait 10, 20, 40, then 60 s, starting from 5; one good pass goes back to 5.
  return std::clamp<std::uint32_t>(backoff * 2, 5, 60);
}

void reset_toasts() {
  {
    std::lock_guard lock(app_names().mutex);
    app_names().names.clear();
  }
  ToastCounts& tc = toast_counts();
  std::lock_guard lock(tc.mutex);
  tc.counts.clear();
  tc.read_at.reset();
}

bool start_toast_reader(ToastOutlets outlets) {
  auto started = spawn_thread("velmoth-toasts", [out = std::move(outlets)] {
    (void)platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    ToastReaderMemory memory;
    // Made before the first pass, so a wake during that pass cuts the first sleep short.
    ParkedThread parked;
    std::uint32_t backoff = 5;
    for (;;) {
      backoff = next_toast_backoff(backoff, toast_pass(memory, out.emit_toast));
      const std::uint32_t poll = out.poll_secs ? out.poll_secs() : 1;
      // The longer wait wins: a poll of 1 s still sleeps 5 s after a good pass, and a poll of 90 s
      // is kept even at a backoff of 60.
      parked.sleep_for(std::chrono::seconds(std::max(poll, backoff)));
    }
  });
  if (!started) return false;
  started->detach();
  return true;
}

void install_toast_commands(CommandHandlers& h) {
  h.notif_access = [](Call& call, NotifAccessArgs&) -> Outcome {
    const auto a = notif_access_status(false);
    const std::string word = access_word(a.ok, a.status);
    if (word == "denied")
      call.services().status.raise("notif_denied", "");
    else
      call.services().status.clear("notif_denied");
    return Answer(Json(word));
  };
  h.notif_request = [](Call& call, NotifRequestArgs&) -> Outcome {
    // On the blocking pool: the wait for the user's answer holds no worker of the run time.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      struct Answered {
        std::shared_ptr<ReplyHandle> reply;
        std::string word;  // stays empty when the request throws
        // Runs on return and on a throw, so the call is answered either way; anything but
        // "allowed" opens the settings page first.
        ~Answered() {
          if (word != "allowed") (void)platform::shell_open("ms-settings:privacy-notifications");
          reply->answer_json(Json(word));
        }
      } answered{reply, {}};
      const auto a = notif_access_status(true);
      answered.word = access_word(a.ok, a.status);
    });
    return Answer(Json(nullptr));
  };
  h.app_label = [](Call& call, AppLabelArgs& a) -> Outcome {
    // Answered on the run time, with "" when the job never ran.
    struct Reply {
      std::shared_ptr<ReplyHandle> handle;
      std::string name;
      // The job owns this object, so the answer goes out when the job is destroyed, whether it ran
      // or not.
      ~Reply() {
        spawn_task([h = std::move(handle), n = std::move(name)] { h->answer_json(n); });
      }
    };
    auto reply = std::make_unique<Reply>();
    reply->handle = std::make_shared<ReplyHandle>(call.take_reply());
    (void)com_sta_worker().submit([reply = std::move(reply), id = a.id]() mutable {
      reply->name = platform::shell_item_display_name(app_item_path(id)).value_or("");
    });
    return Answer(Json(nullptr));
  };
  h.toast_apps = [](Call&, ToastAppsArgs&) -> Outcome {
    Json out = Json::array();
    std::lock_guard lock(app_names().mutex);
    for (const auto& [id, name] : app_names().names) out.push_back(Json::array({id, name}));
    return Answer(out);
  };
}

}  // namespace velmoth
