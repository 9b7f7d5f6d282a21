// The dispatcher against the whole command table: every name is found and runs as its kind
// says, every argument is read in order with the three refusal texts, raw bodies are refused
// everywhere but rec_chunk, and unknown names are refused after being recorded.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

#include "base/panic.hpp"
#include "core/command_args.hpp"
#include "core/log.hpp"
#include "core/memstat.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using test::Caught;
using test::error_of;
using testing::HasSubstr;
using testing::StartsWith;

// A value each argument kind accepts, and one it refuses (nothing for "any JSON").
Json valid_value(ArgKind k) {
  // There is no default label, so a compiler with switch warnings on can point out a kind that was
  // added to ArgKind but has no value here.
  switch (k) {
    case ArgKind::string: return "x";
    case ArgKind::boolean: return true;
    case ArgKind::i64: return -7;
    // One value serves the four unsigned kinds because 1 fits the narrowest of them.
    case ArgKind::u8:
    case ArgKind::u16:
    case ArgKind::u32:
    case ArgKind::u64: return 1;
    case ArgKind::f64:
    case ArgKind::f32: return 1.5;
    case ArgKind::json: return Json::object();
    case ArgKind::strings: return Json::array({"a", "b"});
    // These are the two ends of a byte's range; the refused list further down has 256, the first
    // number beyond it.
    case ArgKind::bytes: return Json::array({0, 255});
    case ArgKind::channel: return "__CHANNEL__:1";
    case ArgKind::hwnds: return Json::array({1, 2});
    case ArgKind::pairs: return Json::parse("[[1,2]]");
    // A rectangle is four numbers, and whole and fractional ones may be mixed.
    case ArgKind::rects: return Json::parse("[[0,0,10.5,10]]");
    case ArgKind::menu_items: return Json::parse(R"([{"id":1,"label":"x"}])");
    case ArgKind::rule: return Json::parse(R"({"agent":"a","cwd":"c","tool":"t","subject":"s"})");
    case ArgKind::array: return Json::array();
    case ArgKind::status_items: return Json::parse(R"([{"service":"s","note":"","ok":true}])");
  }
  return nullptr;
}

std::optional<Json> wrong_value(ArgKind k) {
  switch (k) {
    case ArgKind::string:
    case ArgKind::channel: return 5;
    case ArgKind::boolean: return "yes";
    case ArgKind::i64: return 1.5;
    case ArgKind::u8:
    case ArgKind::u16:
    case ArgKind::u32:
    // A negative number is refused by unsigned kinds of any width.
    case ArgKind::u64: return -1;
    case ArgKind::f64:
    case ArgKind::f32: return "1";
    // This kind takes any JSON, null included, so callers have to skip the refusal check for it.
    case ArgKind::json: return std::nullopt;
    // The first element is fine and the second is not: one bad element is enough to refuse the
    // whole list.
    case ArgKind::strings: return Json::parse(R"(["a",1])");
    case ArgKind::bytes: return Json::array({256});
    case ArgKind::hwnds: return Json::array({"1"});
    case ArgKind::pairs: return Json::parse("[[1]]");
    case ArgKind::rects: return Json::parse("[[1,2,3]]");
    case ArgKind::menu_items: return Json::array({1});
    // The agent is given but cwd, tool and subject are not, so the rule is refused for a missing
    // field and not for a wrong type.
    case ArgKind::rule: return Json::parse(R"({"agent":"a"})");
    case ArgKind::array: return Json::object();
    case ArgKind::status_items: return Json::parse(R"([{"service":"s"}])");
  }
  return std::nullopt;
}

// The arguments up to (not including) argument `upto`, all valid.
Json valid_args(const CommandSpec& spec, std::size_t upto) {
  // The result is an object even when nothing is put in, because a command without arguments is
  // still sent one.
  Json args = Json::object();
  for (std::size_t i = 0; i < upto && i < spec.args.size(); ++i)
    args[std::string(spec.args[i].key)] = valid_value(spec.args[i].kind);
  return args;
}

// Commands served today; every other one answers "not built yet: {name}".
const std::set<std::string_view> kBuilt{
    "log",          "load_config",  "save_config",    "set_prefs",        "open_url",     "focus_top",
    "quit",         "lock_pc",      "display_name",   "open_data_folder", "error_notice", "update_reason_cmd",
    "status_flag",  "status_clear", "status_list",    "status_retry",     "launch",       "dnd_open",
    "dnd_quiet",    "dnd_state",    "open_with_only", "set_mode_rules",   "autostart",    "set_autostart",
    "activate",     "close_window", "sys_command",    "window_menu",      "kb_return",    "end_task",
    "launch_admin", "open_with",    "open_location"};

class DispatcherTest : public test::CommandTest {};

TEST_F(DispatcherTest, TableHoldsEveryCommandOnceWithTheDocumentedCounts) {
  std::map<CommandKind, int> kinds;
  std::set<std::string_view> names;
  int raw_replies = 0;
  for (const auto& c : kCommands) {
    ++kinds[c.kind];
    names.insert(c.name);
    raw_replies += c.raw_reply;
    // An entry's distance from the start of the table is its CommandId, so looking up a name must
    // give back that same position. A second entry with the same name could not meet this for
    // both.
    ASSERT_EQ(find_command(c.name), std::optional<CommandId>(static_cast<CommandId>(&c - kCommands.data())))
        << c.name;
  }
  // The set drops duplicates, and 130 + 103 + 9 + 6 + 5 is also 253, so no name can stand in the
  // table twice. A new command changes this number and the count of its kind.
  EXPECT_EQ(names.size(), 253u);
  EXPECT_EQ(kinds[CommandKind::sync], 130);
  EXPECT_EQ(kinds[CommandKind::async], 103);
  EXPECT_EQ(kinds[CommandKind::dispatcher], 9);
  EXPECT_EQ(kinds[CommandKind::dispatcher_async], 6);
  EXPECT_EQ(kinds[CommandKind::in_order], 5);
  EXPECT_EQ(raw_replies, 11);
}

TEST_F(DispatcherTest, EveryCommandRunsAsItsKindSaysAndAnswersOnce) {
  services->events.connect({});  // quit, status_retry and friends stay quiet
  for (const auto& spec : kCommands) {
    SCOPED_TRACE(std::string(spec.name));
    Caught caught;
    Invoke req = test::request(std::string(spec.name), valid_args(spec, spec.args.size()), caught, "bar");
    // A command that takes a raw body gets three bytes in place of the JSON arguments.
    if (spec.raw_body) req.request.body = Bytes{1, 2, 3};
    const auto caller = std::this_thread::get_id();
    ASSERT_TRUE(dispatcher->handle_invoke(std::move(req)));
    // The in-order queue is looked at before the other tasks because less is promised for it:
    // another thread than the caller's, but not necessarily a worker of the run time.
    if (spec.kind == CommandKind::in_order) {
      caught.wait();
      EXPECT_NE(caught.thread, caller) << "a command of the in-order queue answers from its task";
    } else if (runs_as_task(spec.kind)) {
      caught.wait();
      EXPECT_TRUE(caught.on_worker) << "an asynchronous command answers from the run time";
    } else {
      // There is no wait here on purpose. Waiting would hide a synchronous command that answers
      // late.
      ASSERT_TRUE(caught.answered()) << "a synchronous command answers before the dispatcher returns";
      EXPECT_EQ(caught.thread, caller);
    }
    // An asynchronous reply is stored from another thread, so the list is read under its lock.
    std::lock_guard lock(caught.mutex);
    ASSERT_EQ(caught.replies.size(), 1u);
    const std::string err = error_of(caught.replies[0]);
    if (kBuilt.contains(spec.name)) {
      // A built command may still fail for reasons of its own with these made-up arguments. What
      // it must not do is claim to be unbuilt or miss a key that was sent.
      EXPECT_THAT(err, testing::Not(StartsWith("not built yet")));
      EXPECT_THAT(err, testing::Not(HasSubstr("missing required key")));
    } else {
      EXPECT_EQ(err, fmt::format("not built yet: {}", spec.name));
    }
  }
}

// For three arguments a, b, c and i = 1, the object has a valid, b absent and c wrong. The error
// must then name b, which shows that reading stops at the first failure and does not go on to c.
TEST_F(DispatcherTest, EveryArgumentIsReadInOrderWithTheThreeRefusals) {
  for (const auto& spec : kCommands) {
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
      const ArgSpec& arg = spec.args[i];
      SCOPED_TRACE(fmt::format("{}.{}", spec.name, arg.key));
      // Later arguments are left wrong on purpose: the first failing one is what the page sees.
      Json args = valid_args(spec, i);
      for (std::size_t j = i + 1; j < spec.args.size(); ++j)
        if (auto w = wrong_value(spec.args[j].kind)) args[std::string(spec.args[j].key)] = *w;
      // An optional argument may be left out, so its absence is no error and there is nothing to
      // check.
      if (!arg.optional) {
        EXPECT_EQ(error_of(call(std::string(spec.name), args)),
                  fmt::format("command {} missing required key {}", spec.name, arg.key));
      }
      if (auto wrong = wrong_value(arg.kind)) {
        Json bad = args;
        bad[std::string(arg.key)] = *wrong;
        // Only the start of the text is compared, since the description after it depends on the
        // kind. The next test checks such descriptions.
        EXPECT_THAT(error_of(call(std::string(spec.name), bad)),
                    StartsWith(fmt::format("invalid args `{}` for command `{}`: ", arg.key, spec.name)));
      }
      // Null is a proper value for a JSON argument and stands for "not given" with an optional
      // one, so these two are left out.
      if (!arg.optional && arg.kind != ArgKind::json) {
        Json null_arg = args;
        null_arg[std::string(arg.key)] = nullptr;
        EXPECT_THAT(error_of(call(std::string(spec.name), null_arg)),
                    StartsWith(fmt::format("invalid args `{}` for command `{}`: invalid type: null", arg.key,
                                           spec.name)));
      }
    }
  }
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedForTheFirstArgumentAndOnlyRecChunkTakesIt) {
  for (const auto& spec : kCommands) {
    SCOPED_TRACE(std::string(spec.name));
    Caught caught;
    Invoke req = test::request(std::string(spec.name), nullptr, caught);
    req.request.body = Bytes{0x52, 0x49};
    dispatcher->handle_invoke(std::move(req));
    const std::string err = error_of(caught.wait());
    if (!spec.args.empty()) {
      // The first argument is the one named because arguments are read in table order and the
      // first read already fails.
      EXPECT_EQ(err,
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                            spec.name, spec.args[0].key));
    } else {
      // A command with no listed arguments reads none, so it never meets the bytes. This is also
      // the way rec_chunk goes.
      EXPECT_THAT(err, testing::Not(HasSubstr("bytes payload")));
    }
  }
  // The other way round, rec_chunk refuses a JSON object, because it wants the raw body.
  EXPECT_EQ(error_of(call("rec_chunk", Json::object())), "body");
}

TEST_F(DispatcherTest, ArgumentReadersDecodeWhatTheyAccept) {
  struct Case {
    const char* cmd;
    Json args;
    const char* why;  // the mismatch description, or "" when accepted
  };
  // The numbers sit at the edges: 18446744073709551615 is the largest u64, 256 is one past u8 and
  // 9223372036854775808 one past i64. 2.0 is refused although it is whole, because it was written
  // as a floating point number, while set_volume takes the integer 1.
  const Case cases[] = {
      {"peek_taskbar", {{"secs", 18446744073709551615ull}}, ""},
      {"sysstat_watch", {{"mode", 256}}, "invalid value: integer `256`, expected u8"},
      {"sysstat_watch", {{"mode", 2.0}}, "invalid type: floating point `2.0`, expected u8"},
      {"window_icon", {{"hwnd", -9223372036854775807ll}}, ""},
      {"window_icon",
       {{"hwnd", 9223372036854775808ull}},
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"log", {{"msg", 3}}, "invalid type: integer `3`, expected a string"},
      {"error_notice", {{"clear", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {"set_volume", {{"v", 1}}, ""},
      {"set_hit", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"parts", nullptr}}, ""},
      {"always_remove",
       {{"rule", {{"agent", "a"}, {"cwd", "c"}, {"tool", 1}, {"subject", "s"}}}},
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const std::string err = error_of(call(c.cmd, c.args));
    // The accepted rows use commands that are not built, so that reply proves the arguments got
    // through. Once such a command is built, its row here needs another one.
    if (*c.why)
      EXPECT_THAT(err, testing::EndsWith(c.why));
    else
      EXPECT_EQ(err, fmt::format("not built yet: {}", c.cmd));
  }
}

// A JSON argument reaches its command as the value the page sent, moved rather than copied: a
// page may send megabytes, and a sync command runs on the main thread.
TEST_F(DispatcherTest, AJsonArgumentReachesItsCommandWithoutACopy) {
  const void* received = nullptr;
  change_handlers([&](CommandHandlers& h) {
    // The handler notes the address of the object it was given. Moving a JSON value hands over its
    // allocated object, while copying makes a new one elsewhere, so equal addresses mean that no
    // copy was made.
    h.set_prefs = [&](Call&, SetPrefsArgs& a) -> Outcome {
      received = &a.prefs.get_ref<const Json::object_t&>();
      return Answer(Json());
    };
  });
  Json args = {{"prefs", {{"k", "v"}}}};
  // The address must be taken before the move below, which leaves `args` without its content.
  const void* sent = &args["prefs"].get_ref<const Json::object_t&>();
  EXPECT_EQ(test::json_of(call("set_prefs", std::move(args))), Json());
  EXPECT_EQ(received, sent);
}

TEST_F(DispatcherTest, UnknownNamesAreRecordedThenRefused) {
  // Names must match exactly: "Log" differs in case and "log " has a space at the end, and neither
  // finds the command log.
  for (const char* name :
       {"Log", "log ", "", "plugin:window|show", "a_name_that_is_longer_than_twenty_bytes"}) {
    SCOPED_TRACE(name);
    const auto before = services->ring.count();
    Caught caught;
    // The return value says that no command was found, yet the caller still gets a reply to wait
    // for.
    EXPECT_FALSE(dispatcher->handle_invoke(test::request(name, Json::object(), caught)));
    EXPECT_EQ(error_of(caught.wait()), fmt::format("Command {} not found", name));
    EXPECT_EQ(services->ring.count(), before + 1);
    // The longest name in the list has 39 bytes, so all of them are recorded whole here; the cut
    // at 40 is checked in the event ring's own tests.
    EXPECT_EQ(services->ring.snapshot().back().text(), std::string_view(name).substr(0, 40));
  }
}

TEST_F(DispatcherTest, CommandCountsOnlyWhileStatisticsAreOn) {
  // A name without an entry counts as 0, so "never counted" and "absent" look the same.
  auto count_of = [](std::string_view name) -> std::uint64_t {
    for (const auto& [n, c] : memstat_top_commands())
      if (n == name) return c;
    return 0;
  };
  // The switch belongs to the whole process, so this test has to run before anything else turns it
  // on.
  ASSERT_FALSE(memstat_on());
  call("status_list");
  EXPECT_EQ(count_of("status_list"), 0u);
  memstat_switch_on();  // never switched off again: later tests run with counting on
  call("status_list");
  call("status_list");
  call("Nope");
  // Three calls were made, but the one from before the switch is not added afterwards.
  EXPECT_EQ(count_of("status_list"), 2u);
  EXPECT_EQ(count_of("Nope"), 1u) << "unknown names are counted too";
}

TEST_F(DispatcherTest, CommandWithoutArgumentsIgnoresWhateverObjectIsSent) {
  // With no arguments to read, the sent value is never looked at, and even a plain text is no
  // error.
  EXPECT_EQ(test::json_of(call("status_list", Json{{"junk", 1}})), Json::array());
  EXPECT_EQ(test::json_of(call("status_list", "not an object")), Json::array());
  EXPECT_EQ(test::json_of(call("error_notice", Json{{"clear", false}, {"extra", "x"}})), Json(nullptr));
}

TEST_F(DispatcherTest, CallingWindowIsRefusedOutsideOurWindows) {
  Caught caught;
  Invoke req = test::request("focus_top", Json::object(), caught, "");
  // The command asks for the calling window, and a request marked as coming from elsewhere gets
  // the refusal text.
  req.request.from_window = false;
  dispatcher->handle_invoke(std::move(req));
  EXPECT_EQ(error_of(caught.wait()), "current webview is not a WebviewWindow");
}

TEST_F(DispatcherTest, BodyThatTakesTheReplyAnswersLaterExactlyOnce) {
  ReplyHandle kept;
  change_handlers([&](CommandHandlers& h) {
    h.kb_return = [&](Call& call, KbReturnArgs&) -> Outcome {
      // Once the body has taken the reply, the value it returns is not sent. The caller hears
      // nothing until the kept handle is used.
      kept = call.take_reply();
      return Answer(Json("ignored"));
    };
  });
  Caught caught;
  dispatcher->handle_invoke(test::request("kb_return", Json::object(), caught));
  // A synchronous command would have answered by now, so the missing reply shows that the handle
  // really holds it back.
  EXPECT_FALSE(caught.answered());
  kept.answer_json(42);
  kept.answer_json(43);
  std::lock_guard lock(caught.mutex);
  // The first answer wins: 42 is delivered and 43 is dropped without an error.
  ASSERT_EQ(caught.replies.size(), 1u);
  EXPECT_EQ(test::json_of(caught.replies[0]), Json(42));
}

TEST_F(DispatcherTest, RawByteRepliesReachThePageAsBytes) {
  change_handlers([](CommandHandlers& h) {
    h.icon_custom_get = [](Call&, IconCustomGetArgs& a) -> Outcome {
      if (a.key == "none") return std::unexpected(std::string("no icon"));
      return Answer(Bytes{0x89, 'P', 'N', 'G'});
    };
  });
  // Asking for the bytes throws if the reply were JSON, so this also checks the form of the
  // answer. A failure of the same command still comes back as an error text, as the next line
  // shows.
  EXPECT_EQ(std::get<Bytes>(call("icon_custom_get", {{"key", "k"}})), (Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(error_of(call("icon_custom_get", {{"key", "none"}})), "no icon");
}

TEST_F(DispatcherTest, ACallThatLosesItsReplyIsAnsweredOnceWithAnError) {
  // A body that takes the reply and drops it, on the main thread and on the run time.
  change_handlers([](CommandHandlers& h) {
    // The handle returned here is never stored, so it is destroyed at the end of the statement,
    // and that is when the error goes out.
    h.kb_return = [](Call& call, KbReturnArgs&) -> Outcome {
      (void)call.take_reply();
      return Answer(Json("ignored"));
    };
    h.taskbar_pins = [](Call& call, TaskbarPinsArgs&) -> Outcome {
      ReplyHandle moved = call.take_reply();
      ReplyHandle other;
      // The reply passes through two handles before it is lost. The emptied one must stay silent,
      // or the caller would get two errors.
      other = std::move(moved);
      return Answer(Json("ignored"));
    };
  });
  for (const char* name : {"kb_return", "taskbar_pins"}) {
    SCOPED_TRACE(name);
    Caught caught;
    dispatcher->handle_invoke(test::request(name, Json::object(), caught));
    caught.wait();
    std::lock_guard lock(caught.mutex);
    ASSERT_EQ(caught.replies.size(), 1u);
    EXPECT_EQ(error_of(caught.replies[0]), kUnansweredText);
  }
}

TEST(ReplyHandle, AnswersOnceWhereverItIsMovedAndWhenAssignedOver) {
  test::Caught first, second;
  {
    ReplyHandle a(first.responder());
    ReplyHandle b(std::move(a));
    ReplyHandle c(second.responder());
    // c gives up the second responder here and takes on the first, which came from a by way of b.
    c = std::move(b);  // the handle given up answers as dropped
    // A handle that was moved from no longer has a reply pending, so its destructor sends nothing.
    EXPECT_FALSE(a.pending());
    EXPECT_FALSE(b.pending());
    c.answer_json(1);
    c.answer_json(2);
  }
  // This is read after the scope has ended, so it also shows that the destructors of the three
  // handles added no further replies.
  ASSERT_EQ(second.replies.size(), 1u);
  EXPECT_EQ(error_of(second.replies[0]), kUnansweredText);
  ASSERT_EQ(first.replies.size(), 1u);
  EXPECT_EQ(test::json_of(first.replies[0]), Json(1));
}

TEST_F(DispatcherTest, EachApplicationHasServicesOfItsOwn) {
  // The second application gets its own services, sink and mode rules. Anything shared between the
  // two would show up in the checks after the calls below.
  auto other_services = std::make_shared<CoreServices>();
  auto other_sink = std::make_shared<test::RecordingSink>();
  other_services->events.connect(other_sink);
  Dispatcher other(other_services, test::served_commands(std::make_shared<ModeRules>()));

  call("status_flag", {{"code", "tray"}, {"detail", ""}});
  call("set_prefs", {{"prefs", {{"trayAll", true}}}});
  call("status_retry", {{"code", "weather"}});
  call("set_mode_rules", {{"on", true}});
  test::Caught caught;
  other.handle_invoke(test::request("status_list", Json::object(), caught));
  // The first application has raised a status for tray, and the second one's list is still empty.
  EXPECT_EQ(test::json_of(caught.wait()), Json::array());
  EXPECT_TRUE(services->prefs.on(Pref::trayAll));
  EXPECT_FALSE(other_services->prefs.on(Pref::trayAll));
  EXPECT_TRUE(other_sink->events().empty());
  // Four calls were made but two events came out: raising a status and setting the mode rules send
  // none.
  EXPECT_EQ(sink->events().size(), 2u);  // prefs, wx-city
  EXPECT_TRUE(mode_rules->on.load());
  // The second ring has just the status_list request made above and none of the first
  // application's four calls.
  EXPECT_EQ(other_services->ring.count(), 1u);
}

TEST(EventOutlet, AnApplicationThatIsGoneReceivesNothing) {
  EventOutlet outlet;
  // Sending with nobody connected is allowed and simply has no effect.
  outlet.emit_all("prefs");  // not connected yet
  EXPECT_TRUE(outlet.labels().empty());
  auto sink = std::make_shared<test::RecordingSink>();
  outlet.connect(sink);
  outlet.emit_to("top", "kb-focus");
  EXPECT_EQ(outlet.labels(), (std::vector<std::string>{"bar", "top"}));
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].target, std::optional<std::string>("top"));
  std::weak_ptr<test::RecordingSink> gone = sink;
  sink.reset();
  // This was the last owner, so the outlet does not keep its sink alive. Without this check the
  // calls below could go to a living sink and still pass.
  ASSERT_TRUE(gone.expired());
  outlet.emit_all("prefs", Json{{"trayAll", true}});
  EXPECT_TRUE(outlet.labels().empty());
}

// ---- Event ring -------------------------------------------------------------------------------

TEST(EventRing, KeepsTheLastFiftyNamesCutToFortyBytes) {
  EventRing ring;
  ring.record("log");
  auto first = ring.snapshot();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].length, 3u);
  EXPECT_EQ(first[0].text(), "log");
  // The rest of the slot is filled with zeros, so no bytes of an older name are left behind a
  // shorter one.
  for (std::size_t i = 3; i < 40; ++i) EXPECT_EQ(first[0].name[i], '\0');

  // One byte more than a slot holds, the smallest length that has to be cut.
  const std::string long_name(41, 'n');
  ring.record(long_name);
  EXPECT_EQ(ring.snapshot().back().length, 40u);
  EXPECT_EQ(ring.snapshot().back().text(), long_name.substr(0, 40));

  EventRing full;
  // The ring holds 50, so the 51st entry pushes out call-1 and the snapshot runs from call-2 to
  // call-51, oldest first.
  for (int i = 1; i <= 51; ++i) full.record(fmt::format("call-{}", i));
  auto snap = full.snapshot();
  ASSERT_EQ(snap.size(), 50u);
  EXPECT_EQ(snap.front().text(), "call-2");
  EXPECT_EQ(snap.back().text(), "call-51");
  // Equal times are allowed, because entries made this quickly can get the same clock reading.
  EXPECT_LE(snap.front().time, snap.back().time);
}

TEST(EventRing, WindowEventsEnterTheSameRing) {
  EventRing ring;
  ring.record("activate");
  ring.record_window_event("bar-2", "focused");
  ring.record_window_event("settings", "close-requested-and-a-long-tail");
  auto snap = ring.snapshot();
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[1].text(), "win:bar-2:focused");
  // The cut is made on the joined text: "win:settings:" takes 13 bytes, which leaves 27 for the
  // event name.
  EXPECT_EQ(snap[2].text(), "win:settings:close-requested-and-a-long-");
  EXPECT_EQ(snap[2].length, 40u);
}

TEST(EventRing, WatchdogSnapshotNeverWaits) {
  EventRing ring;
  ring.record("win:bar:focused");
  auto held = ring.mutex_for_tests().lock();
  // The outer optional tells whether the thread stored a result at all, and the inner one whether
  // the ring could be read.
  std::optional<std::optional<std::vector<RingSlot>>> seen;
  // The attempt is made on a second thread because this one holds the lock. If it waited for the
  // lock, join() would never return.
  std::thread([&] { seen = ring.try_snapshot(); }).join();
  ASSERT_TRUE(seen.has_value());
  EXPECT_FALSE(seen->has_value()) << "busy ring reported as busy";
}

// ---- Run time ---------------------------------------------------------------------------------

TEST(AsyncRuntime, APanickingTaskEndsOnlyItselfAndBlockedWorkersLeaveTheBlockingPoolFree) {
  auto& rt = AsyncRuntime::instance();
  // Twice as many failing tasks as workers: if a panic ended its worker, none would be left for
  // the tasks that follow.
  const int expected = static_cast<int>(rt.worker_count() * 2);
  std::mutex hooks_mutex;
  std::condition_variable hooked;
  int hooks = 0;
  set_panic_hook([&](const PanicInfo&) {
    std::lock_guard lock(hooks_mutex);
    ++hooks;
    hooked.notify_all();
  });
  for (std::size_t i = 0; i < rt.worker_count() * 2; ++i) spawn_task([] { panic("task failed"); });
  // Every worker held up: the blocking pool still serves.
  std::promise<void> release;
  auto released = release.get_future().share();
  // One waiting task for each worker fills the pool. Each has its own copy of the shared future,
  // so a single release frees them all.
  for (std::size_t i = 0; i < rt.worker_count(); ++i) spawn_task([released] { released.wait(); });
  std::promise<void> blocking_ran;
  spawn_blocking([&] { blocking_ran.set_value(); });
  // This is an EXPECT so that a failure still reaches the release below; stopping here would leave
  // the workers waiting.
  EXPECT_EQ(blocking_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
  // The workers that ran the panicking tasks still take new ones.
  std::promise<bool> ran;
  spawn_task([&] { ran.set_value(on_runtime_worker()); });
  auto f = ran.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());
  std::unique_lock lock(hooks_mutex);
  // The hook runs on the workers and may lag behind the tasks, so the count gets up to five
  // seconds to arrive. The check after it then asks for the exact number.
  hooked.wait_for(lock, std::chrono::seconds(5), [&] { return hooks >= expected; });
  EXPECT_EQ(hooks, expected);
  lock.unlock();
  // The hook refers to local variables of this test, so it must be removed before they go out of
  // scope.
  set_panic_hook(nullptr);
}

TEST(AsyncRuntime, InOrderTasksRunOneAtATimeInOrderAndTheExitsWaitEndsAfterThem) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<int> running{0}, most{0};
  constexpr int kTasks = 20;
  for (int i = 0; i < kTasks; ++i)
    spawn_in_order([&, i, released] {
      const int now = ++running;
      // This raises the recorded maximum. If another task changes `most` in between, the exchange
      // fails, loads the new value into `seen`, and the loop decides again whether `now` is still
      // larger.
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The first task stops while it is counted as running, so any task that overtook it would
      // lift the maximum to 2.
      if (i == 0) released.wait();
      {
        std::lock_guard lock(mutex);
        ran.push_back(i);
      }
      --running;
    });
  // The first task holds the queue: the wait gives up at its bound.
  EXPECT_FALSE(AsyncRuntime::instance().wait_in_order(std::chrono::milliseconds(20)));
  release.set_value();
  // The tasks use this test's locals by reference, so they must all be done before the results are
  // read and the test returns.
  ASSERT_TRUE(AsyncRuntime::instance().wait_in_order(std::chrono::seconds(10)));
  std::vector<int> expected(kTasks);
  std::iota(expected.begin(), expected.end(), 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace velmoth
