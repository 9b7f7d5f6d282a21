// The simulated media session manager: players as the media control facility lists them. The
// state lives behind its own lock; handlers of the change events are called after it is
// released, on the thread that made the change.
#include "platform/media_sessions.hpp"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {

// A player's cover file: larger than any thumbnail the program takes, small enough to hold.
constexpr std::size_t kMaxCoverBytes = 16 << 20;

using desk::media::SimMediaSession;

// The handlers of one player, kept by id beside the session list rather than in SimMediaSession,
// so replacing a player's record in update_session leaves its registrations in place.
struct Handlers {
  std::map<EventToken, EventHandler> playback, properties;
};

// All fields are read and written with mu held. Handlers are copied out under the lock and run
// after it is released.
struct MediaDesk {
  std::mutex mu;
  bool seeded = false;
  std::vector<std::pair<std::uint64_t, SimMediaSession>> sessions;
  std::uint64_t next_id = 1;
  // 0 stands for no current session; it cannot clash with a player because ids start at 1.
  std::uint64_t current = 0;
  bool fail_manager = false;
  bool hang_manager = false;
  std::uint64_t requests = 0;
  // One counter serves all four kinds of event, so a token is never handed out twice.
  EventToken next_token = 1;
  std::map<std::uint64_t, Handlers> session_handlers;
  std::map<EventToken, EventHandler> current_changed, sessions_changed;
  // Operations that hang: kept so that a cancel can find them (and nothing leaks past reset).
  std::vector<std::weak_ptr<void>> hanging;
};

// The state is allocated on first use and never destroyed, so it can still be reached by threads
// and handlers that run during program exit.
MediaDesk& md() {
  static auto* k = new MediaDesk;
  return *k;
}

// Expects the lock to be held. The ids go on counting from next_id: the first seeding makes player
// 1, and a seeding after two more players were added makes player 4.
void seed_defaults(MediaDesk& k) {
  k.sessions.clear();
  SimMediaSession s;
  s.app_id = "firefox.exe";
  s.title = "Evening Tide";
  s.artist = "The Lanterns";
  s.thumbnail = desk::media::default_cover_path();
  s.status = kPlaybackPlaying;
  // false means the player offers shuffle and it is off; an empty optional would mean it offers
  // none.
  s.shuffle = false;
  s.repeat = kRepeatNone;
  s.position_s = 42;
  s.duration_s = 215;
  k.sessions.emplace_back(k.next_id, s);
  k.current = k.next_id++;
}

// Every access to the state goes through here, so the default player exists before the first
// reader sees the list. The mutex is not recursive: code that holds the returned lock must not
// call session(), update_session() or anything else that locks again.
std::unique_lock<std::mutex> lock_md() {
  std::unique_lock l(md().mu);
  if (!md().seeded) {
    md().seeded = true;
    seed_defaults(md());
  }
  return l;
}

// The pointer leads into the vector, so it holds only while the lock is kept and no session is
// added or removed. An unknown id gives null.
SimMediaSession* find_session(MediaDesk& k, std::uint64_t id) {
  for (auto& [i, s] : k.sessions)
    if (i == id) return &s;
  return nullptr;
}

// The copy lets a handler register, unregister or change a player without disturbing the loop that
// runs it. It also means that a handler removed just after the copy can still be called once more.
// The order is that of the tokens, hence of registration.
std::vector<EventHandler> copy_handlers(const std::map<EventToken, EventHandler>& m) {
  std::vector<EventHandler> out;
  for (const auto& [t, h] : m) out.push_back(h);
  return out;
}

// Call this with the lock released: a handler that reads the player back takes the same lock and
// would otherwise deadlock.
void fire(const std::vector<EventHandler>& hs) {
  for (const auto& h : hs)
    if (h) h();
}

// Makes an operation that nobody finishes. Expects the lock to be held, since it appends to the
// shared list; that list holds weak pointers, so the operation lives only as long as its callers
// keep it.
template <class T>
AsyncOp<T> never_completes() {
  auto op = std::make_shared<AsyncOperation<T>>();
  md().hanging.push_back(op);
  return op;
}

class FileStream final : public MediaStream {
 public:
  explicit FileStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::uint64_t, HResult> size() override { return bytes_.size(); }
  // Reads from the start on each call, as the stream keeps no position. The count is clamped to
  // the size: asking for 100 bytes of a 64-byte picture gives 64, asking for 10 gives the first
  // 10.
  AsyncOp<std::vector<std::uint8_t>> load_async(std::uint32_t count) override {
    std::vector<std::uint8_t> out(bytes_.begin(),
                                  bytes_.begin() + std::min<std::size_t>(count, bytes_.size()));
    return AsyncOperation<std::vector<std::uint8_t>>::done(std::move(out));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Holds only the path; the file is read at each open, so a picture that is changed or deleted
// after the properties were fetched shows up at the next open.
class FileReference final : public MediaStreamReference {
 public:
  explicit FileReference(std::string path) : path_(std::move(path)) {}
  AsyncOp<std::shared_ptr<MediaStream>> open_read_async() override {
    // The player's file: a link is followed, but only a regular file within the bound is read
    // (a pipe, a device or a folder in its place fails the open, as a file that is not there).
    auto read = standin::read_host_file(path_, kMaxCoverBytes, true);
    // The error is looked at only when the read failed. A missing file answers "file not found";
    // any other failure, and a file above the bound, answers the general error.
    if (!read || read->size() > kMaxCoverBytes)
      return AsyncOperation<std::shared_ptr<MediaStream>>::done(
          std::unexpected(!read && read.error() == ENOENT ? kHRESULT_FILE_NOT_FOUND : kE_FAIL));
    std::vector<std::uint8_t> bytes(read->begin(), read->end());
    return AsyncOperation<std::shared_ptr<MediaStream>>::done(
        std::shared_ptr<MediaStream>(std::make_shared<FileStream>(std::move(bytes))));
  }

 private:
  std::string path_;
};

constexpr HResult kGone = static_cast<HResult>(0x80070490);  // the session went away

// Seconds to the 100-nanosecond units of Windows' timeline, with the fraction below one unit cut
// off. The default player's 215 s become 2,150,000,000, which is already too large for a signed
// 32-bit number.
std::int64_t ticks(double seconds) { return static_cast<std::int64_t>(seconds * 10'000'000.0); }

// A handle that carries only the player's id and looks the record up on each call. It may outlive
// the player: the reads and requests then answer kGone. Two handles with the same id show the same
// player and share its handlers.
class SimSession final : public MediaSession {
 public:
  explicit SimSession(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const { return id_; }

  std::expected<std::string, HResult> source_app_user_model_id() override {
    auto l = lock_md();
    const auto* s = find_session(md(), id_);
    if (!s) return std::unexpected(kGone);
    return s->app_id;
  }
  AsyncOp<MediaProperties> try_get_media_properties_async() override {
    auto l = lock_md();
    const auto* s = find_session(md(), id_);
    if (!s) return AsyncOperation<MediaProperties>::done(std::unexpected(kGone));
    // Only the properties and the transport requests hang. Playback info and timeline still answer
    // for a hung player, since they do not check the flag.
    if (s->hung) return never_completes<MediaProperties>();
    MediaProperties p;
    p.title = s->title;
    p.artist = s->artist;
    if (!s->thumbnail.empty()) p.thumbnail = std::make_shared<FileReference>(s->thumbnail);
    return AsyncOperation<MediaProperties>::done(std::move(p));
  }
  std::expected<MediaPlaybackInfo, HResult> get_playback_info() override {
    auto l = lock_md();
    const auto* s = find_session(md(), id_);
    if (!s) return std::unexpected(kGone);
    MediaPlaybackInfo info;
    info.playback_status = s->status;
    // With controls_fail the controls stay empty while the status, shuffle and repeat are still
    // filled in.
    if (!s->controls_fail) {
      MediaPlaybackControls c;
      c.is_play_enabled = s->play;
      c.is_pause_enabled = s->pause;
      c.is_play_pause_toggle_enabled = s->toggle;
      c.is_next_enabled = s->next;
      c.is_previous_enabled = s->previous;
      c.is_shuffle_enabled = s->shuffle.has_value();
      c.is_repeat_enabled = s->repeat.has_value();
      c.is_playback_position_enabled = s->seek;
      info.controls = c;
    }
    info.is_shuffle_active = s->shuffle;
    info.auto_repeat_mode = s->repeat;
    return info;
  }
  std::expected<MediaTimeline, HResult> get_timeline_properties() override {
    auto l = lock_md();
    const auto* s = find_session(md(), id_);
    if (!s) return std::unexpected(kGone);
    return MediaTimeline{ticks(s->position_s), ticks(s->duration_s)};
  }
  AsyncOp<bool> try_toggle_play_pause_async() override {
    return request([](SimMediaSession& s) {
      // Without a toggle control, the matching single control is enough: a playing player needs
      // pause, any other needs play. With toggle off, pause on and status 4, the request succeeds
      // and the status becomes 5.
      if (!s.toggle && !(s.status == kPlaybackPlaying ? s.pause : s.play)) return false;
      s.status = s.status == kPlaybackPlaying ? kPlaybackPaused : kPlaybackPlaying;
      return true;
    });
  }
  AsyncOp<bool> try_skip_next_async() override {
    return request([](SimMediaSession& s) {
      if (!s.next) return false;
      s.title += " (next)";
      s.position_s = 0;
      return true;
    });
  }
  AsyncOp<bool> try_skip_previous_async() override {
    return request([](SimMediaSession& s) {
      if (!s.previous) return false;
      s.position_s = 0;
      return true;
    });
  }
  AsyncOp<bool> try_change_shuffle_active_async(bool active) override {
    return request([active](SimMediaSession& s) {
      if (!s.shuffle) return false;
      s.shuffle = active;
      return true;
    });
  }
  AsyncOp<bool> try_change_auto_repeat_mode_async(std::int32_t mode) override {
    return request([mode](SimMediaSession& s) {
      if (!s.repeat) return false;
      s.repeat = mode;
      return true;
    });
  }
  AsyncOp<bool> try_change_playback_position_async(std::int64_t position) override {
    return request([position](SimMediaSession& s) {
      if (!s.seek) return false;
      // The reverse of ticks(): 420,000,000 units become 42 s.
      s.position_s = static_cast<double>(position) / 10'000'000.0;
      return true;
    });
  }
  EventToken add_playback_info_changed(EventHandler h) override {
    auto l = lock_md();
    const EventToken t = md().next_token++;
    md().session_handlers[id_].playback[t] = std::move(h);
    return t;
  }
  void remove_playback_info_changed(EventToken t) override {
    auto l = lock_md();
    md().session_handlers[id_].playback.erase(t);
  }
  EventToken add_media_properties_changed(EventHandler h) override {
    auto l = lock_md();
    const EventToken t = md().next_token++;
    md().session_handlers[id_].properties[t] = std::move(h);
    return t;
  }
  void remove_media_properties_changed(EventToken t) override {
    auto l = lock_md();
    md().session_handlers[id_].properties.erase(t);
  }

 private:
  // The shared path of all transport requests. The change runs on the record under the lock and
  // answers whether the player accepts it; a refusal completes with false, not with an error, and
  // tells no handler. After an accepted change the playback handlers run on the calling thread
  // before the operation is returned.
  template <class F>
  AsyncOp<bool> request(F change) {
    std::vector<EventHandler> hs;
    AsyncOp<bool> op;
    {
      auto l = lock_md();
      auto* s = find_session(md(), id_);
      if (!s) return AsyncOperation<bool>::done(std::unexpected(kGone));
      if (s->hung) return never_completes<bool>();
      const bool ok = change(*s);
      op = AsyncOperation<bool>::done(ok);
      if (ok) hs = copy_handlers(md().session_handlers[id_].playback);
    }
    fire(hs);
    return op;
  }
  std::uint64_t id_;
};

class SimManager final : public MediaSessionManager {
 public:
  std::expected<std::shared_ptr<MediaSession>, HResult> get_current_session() override {
    auto l = lock_md();
    // No current session is a success with a null pointer, not an error. The lookup also covers an
    // id given to set_current_session that belongs to no player.
    if (md().current == 0 || !find_session(md(), md().current)) return std::shared_ptr<MediaSession>();
    return std::shared_ptr<MediaSession>(std::make_shared<SimSession>(md().current));
  }
  std::expected<std::vector<std::shared_ptr<MediaSession>>, HResult> get_sessions() override {
    auto l = lock_md();
    std::vector<std::shared_ptr<MediaSession>> out;
    for (const auto& [id, s] : md().sessions) out.push_back(std::make_shared<SimSession>(id));
    return out;
  }
  EventToken add_current_session_changed(EventHandler h) override { return add(md().current_changed, h); }
  void remove_current_session_changed(EventToken t) override { remove(md().current_changed, t); }
  EventToken add_sessions_changed(EventHandler h) override { return add(md().sessions_changed, h); }
  void remove_sessions_changed(EventToken t) override { remove(md().sessions_changed, t); }

 private:
  // The map is passed by reference from outside the lock, but its contents are touched only after
  // the lock is taken.
  static EventToken add(std::map<EventToken, EventHandler>& m, EventHandler h) {
    auto l = lock_md();
    const EventToken t = md().next_token++;
    m[t] = std::move(h);
    return t;
  }
  static void remove(std::map<EventToken, EventHandler>& m, EventToken t) {
    auto l = lock_md();
    m.erase(t);
  }
};

}  // namespace

std::expected<AsyncOp<std::shared_ptr<MediaSessionManager>>, HResult> request_media_session_manager() {
  // Checked before the counter, so a call from a thread without a COM apartment is not counted as
  // a request.
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  auto l = lock_md();
  ++md().requests;
  using Op = AsyncOperation<std::shared_ptr<MediaSessionManager>>;
  // Hanging wins when both faults are set; either way the request has been counted.
  if (md().hang_manager) return never_completes<std::shared_ptr<MediaSessionManager>>();
  if (md().fail_manager) return Op::done(std::unexpected(kE_FAIL));
  return Op::done(std::shared_ptr<MediaSessionManager>(std::make_shared<SimManager>()));
}

namespace desk::media {

// Drops the handlers as well, so a watcher that should go on hearing changes must register again.
// The id and token counters are left running, so an old handle or token cannot match a player or
// handler made later.
void reset_media(bool defaults) {
  auto l = lock_md();
  auto& k = md();
  k.sessions.clear();
  k.current = 0;
  k.fail_manager = k.hang_manager = false;
  k.requests = 0;
  k.session_handlers.clear();
  k.current_changed.clear();
  k.sessions_changed.clear();
  k.hanging.clear();
  if (defaults) seed_defaults(k);
}

std::uint64_t add_session(const SimMediaSession& s) {
  std::vector<EventHandler> hs;
  std::uint64_t id;
  {
    auto l = lock_md();
    id = md().next_id++;
    md().sessions.emplace_back(id, s);
    hs = copy_handlers(md().sessions_changed);
  }
  fire(hs);
  return id;
}

// The player's own handlers are dropped without being called. If it was the current one, the
// current-session handlers run after the sessions-changed ones, and by then both changes are
// visible to them.
void remove_session(std::uint64_t id) {
  std::vector<EventHandler> hs;
  {
    auto l = lock_md();
    auto& v = md().sessions;
    std::erase_if(v, [id](const auto& p) { return p.first == id; });
    md().session_handlers.erase(id);
    hs = copy_handlers(md().sessions_changed);
    if (md().current == id) {
      md().current = 0;
      for (auto& h : copy_handlers(md().current_changed)) hs.push_back(h);
    }
  }
  fire(hs);
}

void update_session(std::uint64_t id, const SimMediaSession& s) {
  std::vector<EventHandler> hs;
  {
    auto l = lock_md();
    auto* rec = find_session(md(), id);
    // An unknown id changes nothing and fires nothing.
    if (!rec) return;
    *rec = s;
    auto& h = md().session_handlers[id];
    hs = copy_handlers(h.playback);
    for (auto& x : copy_handlers(h.properties)) hs.push_back(x);
  }
  fire(hs);
}

std::optional<SimMediaSession> session(std::uint64_t id) {
  auto l = lock_md();
  const auto* s = find_session(md(), id);
  return s ? std::optional(*s) : std::nullopt;
}

std::vector<std::uint64_t> session_ids() {
  auto l = lock_md();
  std::vector<std::uint64_t> out;
  for (const auto& [id, s] : md().sessions) out.push_back(id);
  return out;
}

void set_current_session(std::uint64_t id) {
  std::vector<EventHandler> hs;
  {
    // The id is stored as given, without a lookup, and the handlers run even when it is the same
    // as before.
    auto l = lock_md();
    md().current = id;
    hs = copy_handlers(md().current_changed);
  }
  fire(hs);
}

void fail_manager(bool fails) {
  auto l = lock_md();
  md().fail_manager = fails;
}

void hang_manager(bool hangs) {
  auto l = lock_md();
  md().hang_manager = hangs;
}

std::uint64_t manager_requests() {
  auto l = lock_md();
  return md().requests;
}

// Uses a mutex of its own because seed_defaults calls it with the state's lock held; taking that
// lock again here would deadlock. An existing file is reused, and the path is answered even if the
// picture could not be written.
std::string default_cover_path() {
  static std::mutex mu;
  std::lock_guard l(mu);
  const std::string path = machine_folder() + "/media/cover.png";
  if (!std::filesystem::exists(path)) {
    std::error_code ec;
    std::filesystem::create_directories(machine_folder() + "/media", ec);
    const auto png = desk::encode_png(desk::wallpaper(64, 64, 11));
    // Replaces a dangling link at the path rather than creating its target elsewhere.
    (void)standin::write_host_file(path,
                                   std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  }
  return path;
}

}  // namespace desk::media
}  // namespace velmoth::platform
