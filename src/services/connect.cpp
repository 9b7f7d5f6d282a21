/*
 * Keeps the switches and keys of the outside services, and turns what is known about them into
 * list rows and notices. A change checks its input, writes the stored state, lets the readers
 * forget what the old key or switch gave them, and then sends the event. connect_set and
 * connect_reset_keys hold connections_lock() for the stored state and release it before the
 * readers are told. connect_list joins the catalogue with the switches, the saved keys and the
 * last results of the readers. The notices are chosen from the wording of a card's note, so a
 * reworded note can lose its notice.
 */
#include "services/connect.hpp"

#include <cmath>
#include <mutex>

#include "agents/claude_settings.hpp"
#include "agents/settings_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/events.hpp"
#include "platform/files.hpp"
#include "platform/shell.hpp"
#include "services/ai_settings.hpp"
#include "services/connections.hpp"
#include "services/provider_usage.hpp"
#include "services/saved_keys.hpp"
#include "services/service_catalogue.hpp"
#include "services/spend.hpp"
#include "services/trading.hpp"

namespace velmoth {

namespace {

// Counted in UTF-8 bytes. For a trading212 secret pasted alone the limit covers the joined key and
// secret.
constexpr std::size_t kMaxKeyBytes = 4096;
constexpr std::size_t kMaxSecretsBytes = 4u << 20;
// connect_list compares the start of the load error with this text. If the two drift apart,
// keys_unreadable stays false for keys that cannot be unlocked.
constexpr std::string_view kUnlockText = "Larkspan could not unlock its saved keys";

void announce(const EventOutlet* events, std::string_view id) {
  if (events) events->emit_all("connections", Json(std::string(id)));
}

// What the readers that keep something a key gave them forget after a key or switch change;
// the spend reader reads again at once when `refetch`.
void key_changed(std::string_view id, bool refetch, const EventOutlet* events) {
  // Callers announce after this, so a window that lists the services again on the event does not
  // meet results kept from the old key.
  ai_key_changed(id);
  spend_key_changed(id, refetch, events);
  if (id == "trading212") trading_key_changed();
}

// UTF-8 is checked before decoding, so the loop sees whole code points. It refuses white space and
// the control ranges below 0x20, 0x7f and 0x80 to 0x9f. connect_key has trimmed the ends by then,
// so "ab cd" fails for its inner space while " abcd " passes.
bool looks_like_key(std::string_view text) {
  if (text.empty() || text.size() > kMaxKeyBytes || !is_valid_utf8(text)) return false;
  for (const char32_t c : to_utf32(text))
    if (is_white_space(c) || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return false;
  return true;
}

// The text is kept for "pending" and "error" alone; with another state it is dropped.
Json status_json(std::string_view state, std::string_view text = {}) {
  Json out = Json::object();
  out["state"] = state;
  if (state == "pending" || state == "error") out["text"] = text;
  return out;
}

// "rate" and "empty" count as connected. A status not named here ends in the last line, as an
// answer that cannot be read.
Json trading_row_status() {
  const auto last = trading_last_status();
  if (!last) return status_json("pending", "Not read yet");
  if (*last == "ok" || *last == "rate" || *last == "empty") return status_json("connected");
  if (*last == "net") return status_json("error", "Cannot reach Trading 212");
  if (*last == "auth") return status_json("error", "Key or secret not accepted");
  if (*last == "denied") return status_json("error", "Key cannot read this");
  if (*last == "nosecret") return status_json("error", "Needs the secret");
  return status_json("error", "Trading 212 sent an answer Larkspan cannot read");
}

// The order of the tests matters: a service that is off shows nothing else, and the ids with their
// own source of status come before the general rules for their kind.
Json row_status(const Service& s, bool on, const std::optional<std::string>& found, bool has_key) {
  if (!on) return status_json("off");
  if (s.id == "claude") {
    if (auto text = claude_entries_status()) return status_json("error", *text);
    return status_json("connected");
  }
  // Tested before the key check, so these three report the reader's cached state and not "No key
  // stored".
  if (s.id == "gemini" || s.id == "deepseek" || s.id == "xai") {
    if (auto cached = provider_status(s.id)) return status_json(cached->state, cached->text);
    return status_json("pending", "Not read yet");
  }
  if (s.kind == ServiceKind::ApiKey) {
    if (!has_key) return status_json("error", "No key stored");
    if (is_spend_service(s.id)) {
      const auto entry = spend_lookup(s.id);
      // An entry can exist without a state, for instance to carry a budget, and still counts as
      // not read.
      if (!entry || entry->state.empty()) return status_json("pending", "Not read yet");
      if (entry->state == "ok") return status_json("connected");
      return status_json("error", entry->text);
    }
    if (s.id == "trading212") return trading_row_status();
    return status_json("pending", "Not read yet");
  }
  if (found) return status_json("connected");
  return status_json("error", "Not found on this PC");
}

// Claude Code's settings as they were before the program's entries were installed (their bytes)
// or removed (installed again).
void undo_claude_install(bool installed, const platform::FileResult<std::string>& before) {
  // `installed` is the direction of the change being undone. Removed entries are installed afresh;
  // installed ones are undone by writing the old bytes back, or by deleting the file when there
  // was none. After any other read error there is no copy to restore, so the file is left as it
  // is. Failures are ignored, since the caller already reports the failed save.
  if (!installed) {
    (void)claude_install(true);
  } else if (before) {
    (void)write_file_atomic(claude_settings_path(), *before);
  } else if (before.error().kind == platform::FileErrorKind::NotFound) {
    (void)platform::delete_file(claude_settings_path());
  }
}

}  // namespace

std::expected<void, std::string> connect_set(std::string_view id, bool on, const EventOutlet* events) {
  const Service* service = find_service(id);
  if (service == nullptr) return std::unexpected("Unknown service");
  {
    // Held from the key check to the save, so another holder of the lock cannot change the state
    // in between. The block ends before the readers and windows are told.
    std::lock_guard lock(connections_lock());
    if (service->kind == ServiceKind::ApiKey) {
      // The saved keys must load in both directions; a key under this id is needed just for
      // switching on.
      auto keys = load_saved_keys(secrets_bin_path());
      if (!keys) return std::unexpected(keys.error());
      if (on && !keys->contains(std::string(id))) return std::unexpected("Paste a key first");
    }
    std::optional<platform::FileResult<std::string>> settings_before;
    if (id == "claude") {
      // Read before claude_install changes the file. A failed read does not stop the switch; its
      // error is kept, because undo_claude_install needs to tell a missing file from an unreadable
      // one.
      settings_before =
          platform::read_file(claude_settings_path(), kMaxSettingsBytes, platform::Links::Follow);
      if (auto done = claude_install(on); !done) return std::unexpected(done.error());
    }
    // Saved last, so a failed install leaves the switch untouched and a failed save still has the
    // old settings to go back to.
    if (auto done = set_connection(connections_json_path(), secrets_bin_path(), id, on); !done) {
      if (settings_before) undo_claude_install(on, *settings_before);
      return std::unexpected(done.error());
    }
  }
  key_changed(id, on, events);
  announce(events, id);
  return {};
}

std::expected<void, std::string> connect_key(std::string_view id, std::string_view key,
                                             const EventOutlet* events) {
  const Service* service = find_service(id);
  if (service == nullptr || service->kind != ServiceKind::ApiKey)
    return std::unexpected("This service takes no key");
  std::string text(trim_white_space(key));
  // A leading colon means the secret alone. With "abc:old" saved, pasting ":new" gives "abc" +
  // ":new" = "abc:new". A saved text that cannot be split is answered like a missing one.
  if (id == "trading212" && text.starts_with(':')) {
    const auto saved = load_service_key(id);
    const auto parts = saved ? split_key_secret(*saved) : std::nullopt;
    if (!parts) return std::unexpected("Paste the key first");
    text = parts->key + text;
  }
  if (!looks_like_key(text)) return std::unexpected("That does not look like a key");
  if (id == "trading212" && !split_key_secret(text)) return std::unexpected("Paste the API key");
  // On failure the readers keep what they have and no event is sent.
  if (auto saved = save_service_key(id, text); !saved) return saved;
  key_changed(id, true, events);
  announce(events, id);
  return {};
}

std::expected<void, std::string> connect_reset_keys(const EventOutlet* events) {
  {
    std::lock_guard lock(connections_lock());
    const std::string path = secrets_bin_path();
    auto bytes = platform::read_file(path, kMaxSecretsBytes);
    // A missing file is no error here: the switches are still turned off below. Any other read
    // error stops before something is deleted.
    if (!bytes && bytes.error().kind != platform::FileErrorKind::NotFound)
      return std::unexpected("Larkspan could not read its saved keys (" + bytes.error().message +
                             "). Try again.");
    if (bytes) {
      // Opening the bytes is the test itself. If it works, the keys are still usable and the file
      // is kept.
      if (dpapi_protect(*bytes, Protect::Open))
        return std::unexpected("Your saved keys read again. Nothing was reset.");
      if (auto gone = platform::delete_file(path); !gone) return std::unexpected(gone.error().message);
    }
    // The key file is gone by now. If this step or the save fails, a second call finds no file and
    // goes on to finish the switches.
    auto read = read_consents(connections_json_path());
    if (!read) return std::unexpected(read.error());
    Consents consents = read->value_or(Consents{});
    std::erase_if(consents.on, [](const auto& entry) { return takes_key(entry.first); });
    if (auto saved = save_consents(connections_json_path(), consents); !saved) return saved;
    log_line("connect: saved keys that would not decrypt were reset");
  }
  // Runs after the lock is released and covers keyed services that were off too. `refetch` is
  // false because no key is left to read with.
  for (const auto& s : service_catalogue()) {
    if (s.kind != ServiceKind::ApiKey) continue;
    key_changed(s.id, false, events);
    announce(events, s.id);
  }
  return {};
}

void connect_key_page(std::string_view id) {
  // The caller's text serves just for the lookup; the address opened is the catalogue's own.
  const Service* s = find_service(id);
  if (s == nullptr || s->key_url.size() <= 7 || !s->key_url.starts_with("https://")) return;
  (void)platform::shell_open(s->key_url);
}

std::expected<Json, std::string> connect_list() {
  auto read = read_consents(connections_json_path());
  if (!read) return std::unexpected(read.error());
  // A read that works but holds no consents marks the first run; a failed read has already
  // returned.
  const bool first_run = !read->has_value();
  const Consents consents = read->value_or(Consents{});
  SavedKeys keys;
  // Keys that fail to load do not fail the list. The map stays empty, so rows show no key, and the
  // flag is set for the unlock error alone.
  bool keys_unreadable = false;
  if (auto loaded = load_saved_keys(secrets_bin_path()))
    keys = std::move(*loaded);
  else
    keys_unreadable = loaded.error().starts_with(kUnlockText);
  AiSettings ai = load_ai_settings();
  Json services = Json::array();
  for (const auto& s : service_catalogue()) {
    // Points into `ai`, which must outlive the loop. A service without such a switch is on when
    // its id is among the consents.
    const bool* ai_switch = ai_switch_for(ai, s.id);
    const bool on = ai_switch ? *ai_switch : consents.on.contains(std::string(s.id));
    const auto found = s.finder();
    const auto key = keys.find(std::string(s.id));
    Json row = Json::object();
    row["id"] = s.id;
    row["name"] = s.name;
    row["icon"] = s.icon;
    row["kind"] = kind_text(s.kind);
    row["reads"] = s.reads;
    row["key_url"] = s.key_url;
    row["found"] = s.kind == ServiceKind::ApiKey || !found ? Json(nullptr) : Json(*found);
    row["on"] = on;
    row["status"] = row_status(s, on, found, key != keys.end());
    if (key == keys.end()) {
      row["key"] = nullptr;
    } else {
      // Just the part before the first colon is masked, so "abc:def" hands on "abc" and leaves the
      // secret out. Without a colon the whole text is used.
      const auto colon = key->second.find(':');
      row["key"] = mask_key(std::string_view(key->second).substr(0, colon));
    }
    // No "budget" field means none is set. A budget that is not finite becomes null, as JSON has
    // no number for it.
    if (is_spend_service(s.id))
      if (const auto entry = spend_lookup(s.id); entry && entry->budget)
        row["budget"] = std::isfinite(*entry->budget) ? Json(*entry->budget) : Json(nullptr);
    services.push_back(std::move(row));
  }
  Json out = Json::object();
  out["first_run"] = first_run;
  out["services"] = std::move(services);
  out["keys_unreadable"] = keys_unreadable;
  return out;
}

void connections_apply() {
  std::lock_guard lock(connections_lock());
  if (!load_ai_settings().claude) return;
  if (claude_hooks_present()) {
    // A failed update is logged and leaves Claude switched on.
    if (auto done = claude_install(true); !done)
      log_line("connections: Claude Code entries not updated: " + done.error());
    return;
  }
  if (auto done = set_connection(connections_json_path(), secrets_bin_path(), "claude", false); done)
    log_line("connections: Claude is off until Claude Code is connected in Settings");
  else
    log_line("connections: Claude switch-off failed: " + done.error());
}

std::optional<std::uint16_t> parse_status_code(std::string_view text) {
  // The sign goes before the length check, so "+65535" passes and "+" alone gives none. Five
  // digits cannot overflow `value`; "70000" passes the length check and fails the range check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

Notice connection_notice(std::string_view service, NoteKind kind, std::uint16_t status) {
  // The shown name changes the text alone. "xAI" reads as Grok, but its code stays "ai:xai".
  const std::string shown = service == "xAI" ? "Grok" : std::string(service);
  std::string code = "ai:" + lower_case(service);
  const NoticeFix settings = fix_settings_tab("connections");
  const NoticeFix retry{NoticeFixKind::retry, ""};
  switch (kind) {
    case NoteKind::NotFound:
      return make_notice_owned(code, NoticeCause::user,
                               shown + " was not found on this PC. Install it, or switch it off.", settings);
    case NoteKind::SignedOut:
      return make_notice_owned(
          code, NoticeCause::user,
          shown + " is signed out, or its sign-in ran out. Sign in there, then check again.", settings);
    case NoteKind::NoKey:
      return make_notice_owned(code, NoticeCause::user, shown + " needs a key. Paste it in Settings.",
                               settings);
    case NoteKind::Refused:
      return make_notice_owned(code, NoticeCause::user, shown + " refused the key. Paste it again.",
                               settings);
    case NoteKind::Offline:
      return make_notice_owned(code, NoticeCause::network,
                               shown + " could not be reached. Larkspan will try again.", retry);
    // Leaves the switch for the return below, the one place that uses `status`.
    case NoteKind::HttpError: break;
  }
  return make_notice_owned(
      code, NoticeCause::network,
      shown + " answered with error " + std::to_string(status) + ". Larkspan will try again.", retry);
}

std::optional<Notice> usage_card_notice(std::string_view service, std::string_view note) {
  // Tests run from the particular to the general and the first match wins, so "answered 401" is a
  // refused key before the general "answered " test can see it.
  const std::string lower = lower_case(note);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("not found")) return connection_notice(service, NoteKind::NotFound);
  if (has("not signed in") || has("signed in?") || has("expired"))
    return connection_notice(service, NoteKind::SignedOut);
  if (has("no key stored")) return connection_notice(service, NoteKind::NoKey);
  if (has("not a team management key") || has("answered 401") || has("answered 403"))
    return connection_notice(service, NoteKind::Refused);
  if (lower == "offline") return connection_notice(service, NoteKind::Offline);
  if (const auto at = lower.find("answered "); at != std::string::npos) {
    // Skips the nine characters of "answered ". "X answered 503" leaves "503" and gives an
    // HttpError notice; further words after the number give none, and so does 404.
    const auto code = parse_status_code(trim_white_space(std::string_view(lower).substr(at + 9)));
    if (code && *code != 404) return connection_notice(service, NoteKind::HttpError, *code);
  }
  return std::nullopt;
}

std::vector<Notice> ai_status(const std::vector<StatusItemArg>& items, StatusList& status) {
  std::vector<Notice> fresh;
  for (const auto& item : items)
    if (!item.ok)
      if (auto notice = usage_card_notice(item.service, item.note)) fresh.push_back(std::move(*notice));
  if (load_ai_settings().claude) {
    if (platform::is_folder(home_dir(".claude"))) {
      if (!claude_hooks_present())
        fresh.push_back(make_notice("ai:hook", NoticeCause::user,
                                    "Larkspan's link to Claude Code is missing. Connect it again.",
                                    fix_settings_tab("connections")));
    } else {
      // The missing folder explains more than the card's note. Both notices would carry the code
      // "ai:claude", so the card's one is taken out first.
      std::erase_if(fresh, [](const Notice& n) { return n.code == "ai:claude"; });
      fresh.push_back(connection_notice("Claude", NoteKind::NotFound));
    }
  }
  // Cleared before the new ones are set, so a failure that has passed leaves the list. Notices
  // with other prefixes stay.
  for (const auto& entry : status.snapshot())
    if (entry.notice.code.starts_with("ai:")) status.clear(entry.notice.code);
  for (const auto& notice : fresh) status.set(notice);
  return fresh;
}

}  // namespace velmoth
