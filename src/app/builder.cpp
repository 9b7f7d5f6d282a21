/*
 * Assembles the application and runs it: build() wires the services, the single-instance claim,
 * the web-view host and the setup hook in that order, and run() turns the loop until an exit. A
 * page's message is read, on a worker when it is large, and goes to the listening list, the
 * shell's own commands or the dispatcher; its answer returns through page_reply. Answers, events
 * and channel messages share one outgoing order per window, so a slow answer keeps its place ahead
 * of later traffic. The host and the maps without a mutex belong to the main thread, which other
 * threads reach through run_on_main.
 */
#include "app/builder.hpp"

#include <fmt/format.h>

#include "app/page_bundle.hpp"
#include "base/text.hpp"
#include "core/command_args.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"

namespace velmoth {
namespace {

std::string window_event_error(const std::string& op, const std::string& error) { return op + ": " + error; }

// Points the core services at the application: events go to its windows, `quit` asks it to
// exit, `focus_top` focuses the calling window on the main thread. Held weakly: after the
// application is gone they do nothing.
void connect_core_services(CoreServices& services, const std::shared_ptr<Application>& app) {
  services.events.connect(std::static_pointer_cast<EventSink>(app));
  // The application owns the services, so a strong pointer in these hooks would form a cycle and
  // neither would ever be destroyed.
  std::weak_ptr<Application> weak = app;
  services.hooks.shell.exit = [weak](int code) {
    if (auto a = weak.lock()) a->exit(code);
  };
  services.hooks.shell.focus_webview = [weak](const std::string& label) {
    auto a = weak.lock();
    if (!a) return;
    // The work may wait in the loop after this call has returned, so it carries the weak pointer
    // and checks it again when it runs.
    a->run_on_main([weak, label] {
      if (auto app = weak.lock()) (void)app->host().focus(label);
    });
  };
}

}  // namespace

// ---- Channel ----

Channel::Channel(std::weak_ptr<Application> app, std::string label, std::uint64_t id)
    : state_(std::make_shared<State>()) {
  // The state sits behind a shared pointer, so a copy of the channel draws its indices from the
  // same counter.
  state_->app = std::move(app);
  state_->label = std::move(label);
  state_->id = id;
}

std::optional<Channel> Channel::from_arg(const AppHandle& app, const std::string& label, const Json& value) {
  auto id = parse_channel_arg(value);
  if (!id) return std::nullopt;
  return Channel(app, label, *id);
}

// fetch_add hands each caller its own index even when threads send at once; send_at then finds the
// counter already past it and leaves it alone.
void Channel::send(const Json& message) { send_at(state_->next.fetch_add(1), message); }

void Channel::send_text(std::string_view member, std::string_view text) {
  // The index is taken before the text is prepared and posted, so with several senders the
  // messages may reach the page in another order than their indices.
  const std::uint64_t index = state_->next.fetch_add(1);
  if (auto app = state_->app.lock())
    app->post_to_page(state_->label, platform::prepare_text_script(
                                         channel_text_head(state_->id, index, member), text, kTextTail));
}

void Channel::send_at(std::uint64_t index, const Json& message) {
  std::uint64_t next = state_->next.load();
  // Raises the counter to index + 1 but never lowers it: with next at 3, index 5 makes it 6, and
  // index 2 afterwards leaves it at 6. A failed exchange reloads `next`, so the loop also ends
  // when another thread has moved the counter far enough.
  while (index >= next && !state_->next.compare_exchange_weak(next, index + 1)) {
  }
  if (auto app = state_->app.lock())
    app->post_to_page(state_->label,
                      platform::prepare_script(channel_script(state_->id, index, dump_json(message))));
}

// Reads the counter without advancing it, so the end carries one more than the highest index
// handed out so far. A send that starts after this would reuse that index, so end() belongs after
// the last send.
void Channel::end() {
  if (auto app = state_->app.lock())
    app->post_to_page(state_->label,
                      platform::prepare_script(channel_end_script(state_->id, state_->next.load())));
}

// ---- Application ----

namespace {

// A reply as its page's host takes it: a JSON answer's text may travel apart.
platform::PreparedScript prepared_reply(std::int64_t id, const Reply& reply) {
  // Only a JSON answer is split into head, text and tail; raw bytes and errors are written as one
  // whole script.
  if (const auto* json = std::get_if<Json>(&reply))
    return platform::prepare_parsed_script(reply_json_head(id), dump_json(*json), kReplyTail);
  return platform::prepare_script(reply_script(id, reply));
}

}  // namespace

Application::Application(AppConfig config, Hooks hooks, std::shared_ptr<CoreServices> services,
                         CommandHandlers handlers)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      services_(std::move(services)),
      dispatcher_(services_, std::move(handlers)) {}

Application::~Application() {
  // The host is null when build() gave up before attach_host. After run() it has already been shut
  // down once, and this is a second call.
  if (host_) host_->shutdown();
}

void Application::attach_host(std::unique_ptr<platform::WebViewHost> host) { host_ = std::move(host); }

void Application::run_on_main(std::function<void()> work) {
  // On the loop thread the work is finished when this returns, ahead of anything already posted;
  // from other threads it waits its turn. A caller must therefore not hold a lock that the work
  // takes.
  if (loop_.on_loop_thread()) {
    work();
    return;
  }
  loop_.post(std::move(work));
}

std::expected<void, std::string> Application::create_window(platform::WebViewWindowSpec spec) {
  const std::string label = spec.label;
  auto made = host_->create_window(spec);
  // Refreshed before the hook runs, so a hook that asks window_labels() already finds the new
  // window.
  refresh_labels();
  if (made && hooks_.webview_created) hooks_.webview_created(*this, label);
  return made;
}

std::expected<void, std::string> Application::create_declared_window(const std::string& label) {
  for (const auto& w : config_.windows) {
    if (w.label == label) return create_window(declared_window_spec(config_, w));
  }
  return std::unexpected("no declared window " + label);
}

void Application::refresh_labels() {
  // The host is asked before the lock is taken, so a thread in window_labels() waits only for the
  // move of the list.
  auto labels = host_->labels();
  std::lock_guard lock(labels_mutex_);
  labels_ = std::move(labels);
}

// Answers from the copy that refresh_labels() keeps, so threads other than the main one can ask
// without touching the host.
std::vector<std::string> Application::window_labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

void Application::post_to_page(const std::string& label, platform::PreparedScript script) {
  run_on_main([self = weak_from_this(), label, script = std::move(script)]() mutable {
    auto app = self.lock();
    if (!app) return;
    // The plain pointer is enough here: the closure runs at once or waits in outgoing_, which the
    // application itself owns.
    app->send_in_order(label, [app = app.get(), label, script = std::move(script)]() mutable {
      app->host_->post_script(label, std::move(script));
    });
  });
}

// The target does not choose the windows: it is written into the script's tail, and every window
// that may be listening gets the same script.
void Application::deliver(const EventTarget& target, std::string name,
                          std::shared_ptr<const std::string> payload) {
  // Prepared here, on the sending thread, once for every window.
  auto script = platform::prepare_parsed_script(event_head(name), *payload, event_tail(target));
  run_on_main([self = weak_from_this(), name = std::move(name), script = std::move(script)] {
    auto app = self.lock();
    if (!app) return;
    for (const auto& label : app->host_->labels())
      if (app->listens(label, name))
        app->send_in_order(label,
                           [app = app.get(), label, script] { app->host_->post_event(label, script); });
  });
}

// Any doubt counts as listening, because a needless event costs little while a withheld one is
// lost to the page. False is answered only for a ready document, with no reads pending, whose own
// list lacks the name.
bool Application::listens(const std::string& label, const std::string& name) const {
  auto said = listening_.find(label);
  if (said == listening_.end()) return true;
  // What the page said last may still be on its way behind its other messages; a page still
  // starting gets its events held, whatever it said; a document that came since has said nothing.
  if (reads_in_flight_.contains(label)) return true;
  const auto now = host_->main_document(label);
  return !now.ready || now.serial != said->second.document || said->second.names.contains(name);
}

// Doubt counts as not listening here, the reverse of listens(): holding back a close for a page
// that never asked for it would leave a window that cannot be closed.
bool Application::page_hears(const std::string& label, std::string_view name) const {
  auto said = listening_.find(label);
  if (said == listening_.end()) return false;
  const auto now = host_->main_document(label);
  return now.ready && now.serial == said->second.document && said->second.names.contains(name);
}

void Application::on_listening(const platform::PageSender& from, const CommandRequest& call,
                               ReplyHandle reply) {
  constexpr std::size_t kMostNames = 1024;
  const auto* args = std::get_if<Json>(&call.body);
  const Json* names = args && args->is_object() && args->contains("names") ? &(*args)["names"] : nullptr;
  // Null passes as well, its size being 0; it is the way a page withdraws its list.
  if (!names || !(names->is_array() || names->is_null()) || names->size() > kMostNames) {
    reply.answer_error(
        fmt::format("invalid names (an array of at most {} event names, or null)", kMostNames));
    return;
  }
  const auto main = host_->main_document(from.label);
  if (names->is_null()) {
    // With no entry, listens() answers true for everything again and page_hears() answers false.
    if (main.id == from.document) listening_.erase(from.label);
    reply.answer_null();
    return;
  }
  // The list is built in full before it is stored, so one bad name is answered as an error and
  // leaves the earlier list in force.
  Listening now;
  for (const auto& name : *names) {
    if (!name.is_string() || !is_valid_event_name(name.get_ref<const std::string&>())) {
      reply.answer_error("invalid event name");
      return;
    }
    now.names.insert(name.get<std::string>());
  }
  // A frame's listeners hear nothing (events reach the main frame only), so a frame's say is kept
  // for nobody.
  if (main.id == from.document) {
    // The serial ties the list to this document; after a navigation the numbers differ and the
    // list no longer counts.
    now.document = main.serial;
    listening_[from.label] = std::move(now);
  }
  reply.answer_null();
}

// A window has an entry in outgoing_ only while some answer holds a place. Without one the message
// goes out at once; with one it queues behind that answer, already marked ready. Runs on the main
// thread, as outgoing_ has no lock.
void Application::send_in_order(const std::string& label, std::function<void()> send) {
  auto waiting = outgoing_.find(label);
  if (waiting == outgoing_.end()) return send();
  waiting->second.push_back(std::make_shared<Outgoing>(Outgoing{true, std::move(send)}));
}

// Queues an entry that is not ready yet. Creating the queue is what makes every later
// send_in_order for this window wait, so the place must be taken before the slow work starts.
std::shared_ptr<Application::Outgoing> Application::hold_place(const std::string& label) {
  auto place = std::make_shared<Outgoing>();
  outgoing_[label].push_back(place);
  return place;
}

void Application::send_ready(const std::string& label) {
  auto waiting = outgoing_.find(label);
  if (waiting == outgoing_.end()) return;
  // Stops at the first entry that is not ready, even when later ones are. With A pending and B
  // ready nothing goes out; once A is ready, A and then B are sent and the queue is removed.
  while (!waiting->second.empty() && waiting->second.front()->ready) {
    auto next = std::move(waiting->second.front());
    // Taken off the queue before it is sent, while the map entry stays: a message queued from
    // within send() joins the back and this loop reaches it.
    waiting->second.pop_front();
    next->send();
  }
  if (waiting->second.empty()) outgoing_.erase(waiting);
}

void Application::post_reply(const platform::PageSender& from, std::int64_t id,
                             platform::PreparedScript script) {
  // An answer the page's browser refuses is said in the log and settles the call as an error,
  // so the page never waits on an answer that was lost.
  host_->post_script_checked(
      from, std::move(script), [self = weak_from_this(), from, id](std::string reason) {
        log_line(
            fmt::format("bridge: the page in {} refused the answer to call {} ({})", from.label, id, reason));
        // This second post has no callback, so if the page refuses the error too, the matter ends
        // there instead of going round again.
        if (auto app = self.lock())
          app->host_->post_script_checked(from,
                                          platform::prepare_script(reply_error_script(
                                              id, "the answer could not be delivered: " + reason)),
                                          nullptr);
      });
}

ReplyHandle Application::page_reply(const platform::PageSender& from, std::int64_t id) {
  return ReplyHandle([self = weak_from_this(), from, id](Reply reply) {
    auto app = self.lock();
    if (!app) return;
    // Writing a large answer would stall the main thread, so a worker does it while a held place
    // keeps its position. An answer given on another thread needs no place: its script is written
    // there before it is posted.
    if (app->on_main_thread() && is_large_reply(reply)) {
      auto place = app->hold_place(from.label);
      spawn_blocking([self, from, id, place, reply = std::move(reply)]() mutable {
        auto script = prepared_reply(id, reply);
        // Frees the answer as soon as its script exists, so both large copies are not kept while
        // the script waits for the main thread.
        reply = Reply{};
        auto app = self.lock();
        if (!app) return;
        app->run_on_main([self, from, id, place, script = std::move(script)]() mutable {
          auto app = self.lock();
          if (!app) return;
          // `send` has to be set before `ready`, since send_ready calls it at once. Both change
          // only on the main thread and need no lock.
          place->send = [app = app.get(), from, id, script = std::move(script)]() mutable {
            app->post_reply(from, id, std::move(script));
          };
          place->ready = true;
          app->send_ready(from.label);
        });
      });
      return;
    }
    // The script is made in the capture list, so it is written on the calling thread and only the
    // posting happens on the main one.
    app->run_on_main([self, from, id, script = prepared_reply(id, reply)]() mutable {
      auto app = self.lock();
      if (!app) return;
      app->send_in_order(from.label, [app = app.get(), from, id, script = std::move(script)]() mutable {
        app->post_reply(from, id, std::move(script));
      });
    });
  });
}

void Application::on_page_message(const platform::PageSender& from, std::string payload) {
  // Reading a message costs time linear in its text: a few microseconds for an ordinary call,
  // up to a second for the largest text a page may send.
  constexpr std::size_t kReadOnMainBytes = 32u << 10;
  auto in_flight = reads_in_flight_.find(from.label);
  // A small message also takes the queue while reads for its window are in flight, or it would
  // overtake a larger one the page posted before it. For example, 100 bytes sent just after 1 MiB
  // wait for it, though alone they would be read here.
  if (payload.size() <= kReadOnMainBytes && in_flight == reads_in_flight_.end()) {
    on_page_call(from, parse_page_call(from.label, payload));
    return;
  }
  // Counts messages queued or read but not yet handled; listens() treats the window as listening
  // to everything until the count is gone.
  ++reads_in_flight_[from.label];
  bool start = false;
  {
    std::lock_guard lock(reading_mutex_);
    ReadQueue& queue = to_read_[from.label];
    queue.waiting.emplace_back(from, std::move(payload));
    // exchange answers the old value, so only the message that finds no reader running starts one.
    // A window has one reader at a time, which keeps its messages in order.
    start = !std::exchange(queue.reader_running, true);
  }
  if (start)
    spawn_blocking([self = weak_from_this(), label = from.label] {
      if (auto app = self.lock()) app->read_queued_messages(label);
    });
}

void Application::read_queued_messages(const std::string& label) {
  for (;;) {
    std::pair<platform::PageSender, std::string> message;
    {
      std::lock_guard lock(reading_mutex_);
      auto queue = to_read_.find(label);
      // The empty test and the removal share one lock with the push in on_page_message. A new
      // message is either seen here or finds no queue and starts a reader of its own, so none is
      // left behind.
      if (queue == to_read_.end() || queue->second.waiting.empty()) {
        if (queue != to_read_.end()) to_read_.erase(queue);
        return;
      }
      message = std::move(queue->second.waiting.front());
      queue->second.waiting.pop_front();
    }
    // Read outside the lock, so the main thread can keep adding messages while a long text is
    // parsed.
    auto call = parse_page_call(message.first.label, message.second);
    // Swapping with an empty string gives the memory back now; the text may be megabytes and is
    // not needed once it is parsed.
    std::string().swap(message.second);
    // The main thread runs posted work in the order it was posted.
    run_on_main([self = weak_from_this(), from = std::move(message.first), call = std::move(call)]() mutable {
      auto app = self.lock();
      if (!app) return;
      // The count falls on the main thread, just before the call is handled, so a small message
      // takes the direct path only after every queued one ahead of it has had its turn.
      if (auto n = app->reads_in_flight_.find(from.label);
          n != app->reads_in_flight_.end() && --n->second == 0)
        app->reads_in_flight_.erase(n);
      app->on_page_call(from, std::move(call));
    });
  }
}

void Application::on_page_call(const platform::PageSender& from,
                               std::expected<PageCall, PageCallError> call) {
  const std::string& label = from.label;
  if (!call) {
    // Logged before the answer below moves the text away. A message without a call number is only
    // logged, since there is no call to answer.
    log_line("bridge: a message from " + label + " was not a call (" + call.error().text + ")");
    if (call.error().id) page_reply(from, *call.error().id).answer_error(std::move(call.error().text));
    return;
  }
  ReplyHandle reply = page_reply(from, call->id);
  // Taken out before the general "__" test because it needs the sender's document, which
  // on_shell_call does not receive.
  if (call->request.cmd == "__listening") {
    on_listening(from, call->request, std::move(reply));
    return;
  }
  if (call->request.cmd.starts_with("__")) {
    on_shell_call(std::move(call->request), std::move(reply));
    return;
  }
  Invoke invoke{std::move(call->request), std::move(reply)};
  // A filter that answers true has taken the call over, its reply included, and the dispatcher
  // does not see it.
  if (hooks_.filter && hooks_.filter(*this, invoke)) return;
  dispatcher_.handle_invoke(std::move(invoke));
}

// The shell's own commands: relaying events between pages, the program's version and the page's
// window operations.
void Application::on_shell_call(CommandRequest call, ReplyHandle reply) {
  const std::string& label = call.label;
  if (!shell_commands_granted(label)) {
    reply.answer_error(fmt::format("{} not allowed on window {}", call.cmd, label));
    return;
  }
  // Stands in when the body is raw bytes: it is null, so the object tests below fail and the call
  // is answered as one without arguments.
  static const Json kNoArgs;
  const auto* args = std::get_if<Json>(&call.body);
  const Json& a = args ? *args : kNoArgs;
  if (call.cmd == "__emit") {
    if (!a.is_object() || !a.contains("event") || !a["event"].is_string()) {
      reply.answer_error("invalid event name");
      return;
    }
    EventTarget target;
    // A missing target, or one that is not a string, leaves the event without a target; a missing
    // payload is sent as null.
    if (auto t = a.find("target"); t != a.end() && t->is_string()) target = t->get<std::string>();
    const Json payload = a.contains("payload") ? a["payload"] : Json();
    auto sent = emit_serialised(*this, target, a["event"].get<std::string>(), dump_json(payload));
    if (sent)
      reply.answer_null();
    else
      reply.answer_error("invalid event name");
    return;
  }
  if (call.cmd == "__version") {
    reply.answer_json(Json(config_.version));
    return;
  }
  if (call.cmd == "__window") {
    // Each field is read as its type; a wrong one is answered as the dispatcher answers it.
    std::string op;
    // Operations act on the calling window unless a "label" names another. A missing "op" stays
    // empty, matches no branch and is answered as a command not found.
    std::string target = label;
    for (auto [key, out] : {std::pair{"op", &op}, {"label", &target}}) {
      if (!a.is_object() || !a.contains(key)) continue;
      auto read = decode_arg<ArgKind::string>(a[key]);
      if (!read) {
        reply.answer_error(invalid_args_text(key, call.cmd, read.error()));
        return;
      }
      *out = std::move(*read);
    }
    auto& h = *host_;
    auto done = [&](std::expected<void, std::string> r) {
      if (r)
        reply.answer_null();
      else
        reply.answer_error(window_event_error(op, r.error()));
    };
    // For operations that yield a value, where done() answers null. Failures read the same in
    // both, the operation first, as in "hide: " and the host's text.
    auto answer = [&](auto r) {
      if (r)
        reply.answer_json(Json(*r));
      else
        reply.answer_error(window_event_error(op, r.error()));
    };
    if (op == "close")
      done(h.close(target));
    else if (op == "destroy")
      done(h.destroy(target));
    else if (op == "minimize")
      done(h.minimize(target));
    else if (op == "unminimize")
      done(h.unminimize(target));
    else if (op == "maximize")
      done(h.maximize(target));
    else if (op == "unmaximize")
      done(h.unmaximize(target));
    else if (op == "toggle_maximize") {
      // The state is read first, and if that fails the error is answered under the name
      // toggle_maximize with nothing changed.
      auto max = h.is_maximized(target);
      if (!max)
        done(std::unexpected(max.error()));
      else
        done(*max ? h.unmaximize(target) : h.maximize(target));
    } else if (op == "show")
      done(h.show(target));
    else if (op == "hide")
      done(h.hide(target));
    else if (op == "set_focus")
      done(h.focus(target));
    else if (op == "start_dragging")
      done(h.has_window(target) ? std::expected<void, std::string>() : std::unexpected("window not found"));
    else if (op == "is_visible")
      answer(h.is_visible(target));
    else if (op == "is_minimized")
      answer(h.is_minimized(target));
    else if (op == "is_maximized")
      answer(h.is_maximized(target));
    else if (op == "is_focused")
      answer(h.is_focused(target));
    else if (op == "scale_factor")
      answer(h.scale_factor(target));
    else if (op == "inner_size" || op == "outer_position") {
      // The size comes from the inner rectangle and the position from the outer one, so they
      // describe different edges of the window.
      auto r = op == "inner_size" ? h.inner_rect(target) : h.outer_rect(target);
      if (!r)
        reply.answer_error(window_event_error(op, r.error()));
      else if (op == "inner_size")
        reply.answer_json({{"width", r->width}, {"height", r->height}});
      else
        reply.answer_json({{"x", r->x}, {"y", r->y}});
    } else if (op == "set_position" || op == "set_size") {
      // A position may be negative, as on a screen left of the main one, so any integer will do. A
      // size must be unsigned: a width of -1 or 10.5 is answered with "bad arguments".
      if (op == "set_position" && a.contains("x") && a["x"].is_number_integer() && a.contains("y") &&
          a["y"].is_number_integer())
        done(h.set_position(target, a["x"].get<int>(), a["y"].get<int>()));
      else if (op == "set_size" && a.contains("width") && a["width"].is_number_unsigned() &&
               a.contains("height") && a["height"].is_number_unsigned())
        done(h.set_size(target, a["width"].get<unsigned>(), a["height"].get<unsigned>()));
      else
        reply.answer_error(op + ": bad arguments");
    } else {
      reply.answer_error(command_not_found_text(call.cmd + ":" + op));
    }
    // Runs after every operation, whatever its result, because some of them can remove a window
    // from the host's list.
    refresh_labels();
    return;
  }
  reply.answer_error(command_not_found_text(call.cmd));
}

void Application::on_window_event(const std::string& label, const platform::WindowEvent& event) {
  if (event.kind == platform::WindowEventKind::Destroyed) {
    // Done before the hook, so the hook no longer finds the window in window_labels(), and a later
    // window of the same label starts without an old listening list.
    refresh_labels();
    listening_.erase(label);
  }
  if (hooks_.window_event) hooks_.window_event(*this, label, event);
  // A page that listens for its window's close requests decides the close itself (it may ask
  // the user first, and ends the window with "destroy"): the window stays, and the page is told.
  if (event.kind == platform::WindowEventKind::CloseRequested && !exiting_ &&
      page_hears(label, kCloseRequested)) {
    host_->prevent_close(label);
    (void)emit_serialised(*this, EventTarget(label), kCloseRequested, "null");
  }
  // Asked after the hook has run, so a hook that opens another window in place of the last one
  // keeps the program going.
  if (event.kind == platform::WindowEventKind::Destroyed && host_->labels().empty() && !exiting_)
    request_exit();
}

void Application::on_foreign_navigation(const std::string& label, const std::string& url) {
  AddressDecision decision =
      hooks_.page_address ? hooks_.page_address(*this, label, false) : AddressDecision::NoDecision;
  // Only No stops the address here; Yes and NoDecision, which is also the answer without a hook,
  // both pass it to the system.
  if (decision == AddressDecision::No) {
    log_line("webview: " + label + " kept from " + url);
    return;
  }
  // The system's handler opens it, as a link the user followed.
  if (auto opened = platform::shell_open(url); !opened) log_line("webview: " + opened.error());
}

void Application::exit(int code) {
  run_on_main([self = weak_from_this(), code] {
    auto app = self.lock();
    // Tested when the work runs, not when it is posted, so of several exits waiting in the loop
    // only the first has an effect.
    if (!app || app->exiting_) return;
    RunEvent requested{RunEvent::Kind::ExitRequested, code};
    // The handler is told, but its `prevented` is not read: an exit asked for with a code goes
    // through, unlike one from request_exit.
    if (app->on_run_event_) app->on_run_event_(*app, requested);
    app->finish_exit(code);
  });
}

void Application::request_exit() {
  // Posted even from the main thread, so the window event that led here finishes before the run
  // handler hears of the exit.
  loop_.post([self = weak_from_this()] {
    auto app = self.lock();
    if (!app || app->exiting_) return;
    RunEvent requested{RunEvent::Kind::ExitRequested, std::nullopt};
    if (app->on_run_event_) app->on_run_event_(*app, requested);
    if (requested.prevented) return;
    app->finish_exit(0);
  });
}

void Application::finish_exit(int code) {
  // Set before the Exit handler runs: windows it closes then cannot be held back by their pages,
  // and the last one does not ask for another exit.
  exiting_ = true;
  RunEvent exit_event{RunEvent::Kind::Exit, code};
  if (on_run_event_) on_run_event_(*this, exit_event);
  loop_.quit(code);
}

int Application::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  // Queued before the loop starts, so Ready is delivered from inside the running loop and its
  // handler can already post work and open windows.
  loop_.post([self = weak_from_this()] {
    auto app = self.lock();
    if (!app) return;
    RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
    if (app->on_run_event_) app->on_run_event_(*app, ready);
  });
  const int code = loop_.run();
  host_->shutdown();
  // Given up only after the host is shut down, so a new launch does not take the place while this
  // one's web views are still closing.
  instance_.reset();
  return code;
}

// ---- AppBuilder ----

AppBuilder::AppBuilder() : config_(make_app_config()) {}

AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  hooks_.page_load = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_page_address(PageAddressHook hook) {
  hooks_.page_address = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::updater(UpdaterSettings settings) {
  updater_ = std::move(settings);
  return *this;
}
AppBuilder& AppBuilder::single_instance(std::vector<std::string> args, SecondLaunchCallback callback) {
  instance_args_ = std::move(args);
  hooks_.second_launch = std::move(callback);
  return *this;
}
AppBuilder& AppBuilder::on_webview_created(WebViewCreatedHook hook) {
  hooks_.webview_created = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  hooks_.window_event = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::command_filter(CommandFilter filter) {
  hooks_.filter = std::move(filter);
  return *this;
}
AppBuilder& AppBuilder::commands(CommandHandlers handlers) {
  handlers_ = std::move(handlers);
  return *this;
}
AppBuilder& AppBuilder::services(std::shared_ptr<CoreServices> services) {
  services_ = std::move(services);
  return *this;
}
AppBuilder& AppBuilder::on_process_failed(ProcessFailedHandler handler) {
  hooks_.process_failed = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  hooks_.setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::config(AppConfig config) {
  config_ = std::move(config);
  return *this;
}
AppBuilder& AppBuilder::assets(std::function<std::optional<platform::PageAsset>(std::string_view)> source) {
  assets_ = std::move(source);
  return *this;
}
AppBuilder& AppBuilder::web_data_folder(std::string host_path) {
  web_data_folder_ = std::move(host_path);
  return *this;
}
AppBuilder& AppBuilder::headless(bool on) {
  headless_ = on;
  return *this;
}

std::expected<AppHandle, BuildFailure> AppBuilder::build() {
  auto services = services_ ? services_ : std::make_shared<CoreServices>();
  // The application gets copies of the configuration, hooks and handlers, so later changes to the
  // builder do not reach it.
  auto app = std::make_shared<Application>(config_, hooks_, services, handlers_);
  app->updater_ = updater_;
  std::weak_ptr<Application> weak = app;
  connect_core_services(*services, app);

  // Claimed before the host is made, so a launch that is handed over ends without starting a
  // browser. Without single_instance() no claim is made.
  if (instance_args_) {
    auto claim = platform::claim_single_instance(
        config_.identifier, *instance_args_, platform::current_working_folder(),
        [weak](std::vector<std::string> args, std::string cwd) {
          auto a = weak.lock();
          if (!a) return;
          // Posted to the loop, so a second launch that arrives during setup waits until run()
          // turns the loop.
          a->loop().post([weak, args = std::move(args), cwd = std::move(cwd)]() mutable {
            auto app = weak.lock();
            if (app && app->hooks_.second_launch)
              app->hooks_.second_launch(*app, std::move(args), std::move(cwd));
          });
        });
    if (!claim) return std::unexpected(BuildFailure{false, "single instance: " + claim.error()});
    // The first flag marks a launch that the running program has taken over, which has no error
    // text; NotTaken carries its reason and sets the last flag.
    if (claim->claim == platform::InstanceClaim::HandedOver) return std::unexpected(BuildFailure{true, {}});
    if (claim->claim == platform::InstanceClaim::NotTaken)
      return std::unexpected(BuildFailure{false, std::move(claim->reason), true});
    app->instance_ = std::move(claim->owner);
  }

  platform::WebViewHostOptions options;
  options.origin = config_.origin;
  options.default_data_folder =
      web_data_folder_.empty() ? platform::to_host_path(data_folder()) + "/EBWebView" : web_data_folder_;
  options.headless = headless_.value_or(!platform::webview_headful_wanted());
  options.assets = assets_ ? assets_ : embedded_page;
  options.content_security_policy = config_.content_security_policy;

  platform::WebViewHandlers handlers;
  // These handlers are kept by the host, which the application owns, so they hold it weakly for
  // the same reason as the service hooks.
  handlers.on_message = [weak](const platform::PageSender& from, std::string payload) {
    if (auto a = weak.lock()) a->on_page_message(from, std::move(payload));
  };
  handlers.on_window_event = [weak](const std::string& label, const platform::WindowEvent& event) {
    if (auto a = weak.lock()) a->on_window_event(label, event);
  };
  handlers.on_process_failed = [weak](const std::string& label, platform::ProcessFailureKind kind) {
    auto a = weak.lock();
    if (a && a->hooks_.process_failed) a->hooks_.process_failed(*a, label, kind);
  };
  handlers.on_page_load = [weak](const std::string& label, platform::PageLoadStage stage,
                                 const std::string&) {
    auto a = weak.lock();
    if (a && a->hooks_.page_load) a->hooks_.page_load(*a, label, stage);
  };
  handlers.on_foreign_navigation = [weak](const std::string& label, const std::string& url) {
    if (auto a = weak.lock()) a->on_foreign_navigation(label, url);
  };
  auto host = platform::make_webview_host(app->loop(), std::move(options), std::move(handlers));
  if (!host) return std::unexpected(BuildFailure{false, "the web-view host could not be made"});
  // Attached before the setup hook, which may create windows and needs the host for that.
  app->attach_host(std::move(host));

  if (hooks_.setup) {
    auto ok = hooks_.setup(*app);
    // Returning here drops the application, and its destructor shuts the host down along with any
    // windows the hook had made.
    if (!ok) return std::unexpected(BuildFailure{false, ok.error()});
  }
  return app;
}

// Answers nothing both for an unknown path and for an asset that does not decompress; only the
// second is logged.
std::optional<platform::PageAsset> embedded_page(std::string_view path) {
  const PageAsset* asset = find_page_asset(path);
  if (!asset) return std::nullopt;
  auto bytes = decompress_page_asset(*asset);
  if (!bytes) {
    log_line("webview: " + bytes.error());
    return std::nullopt;
  }
  return platform::PageAsset{std::move(*bytes), std::string(asset->mime)};
}

AddressDecision page_address_answer(const std::string& label, bool flag, const std::string& url) {
  if (flag) return AddressDecision::NoDecision;
  // Only "top" and labels that begin with "top-" are judged by address; other windows get Yes
  // whatever the address is.
  if (label != "top" && !label.starts_with("top-")) return AddressDecision::Yes;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return AddressDecision::Yes;
  const std::string scheme = url.substr(0, scheme_end);
  std::string host = url.substr(scheme_end + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) {
    // A bracketed address has colons of its own, so it is cut after the bracket instead of at the
    // first colon: "[::1]:80" becomes "[::1]". Without a closing bracket, npos + 1 is 0 and the
    // host becomes empty.
    host = host.substr(0, host.find(']') + 1);
  } else if (auto colon = host.find(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  host = ascii_lower(host);
  const bool ours_scheme = scheme == "http" || scheme == "https" || scheme == "velmoth";
  const bool local = host == "velmoth.localhost" || host == "localhost" || host == "127.0.0.1";
  return ours_scheme && local ? AddressDecision::No : AddressDecision::Yes;
}

// Asks about the built-in identifier, whereas build() claims the one in its configuration, so the
// two agree only while that is unchanged.
bool single_instance_marker_exists() {
  return platform::single_instance_exists(std::string(kBundleIdentifier));
}

}  // namespace velmoth
