// The notification area and notifications in the running program, with other programs played
// through the desk's control endpoint: a program's tray icon is added, changed and deleted while
// Explorer's own notification area receives every record, the dock hears `tray`, draws the
// icon's PNG and clicks it in the form of the icon's version; malformed and foreign records and
// a flood of icons reach Explorer but not (or only up to the cap) the dock; Explorer restarting
// gets every icon back; a flash, a toast and a badge reach the pages; and when the program ends,
// Explorer still holds every icon. The program starts once for all of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/json.hpp"
#include "e2e/devtools_page.hpp"
#include "integration/helpers/program_rig.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::read_host;
using test::write_host;
using testing::HasSubstr;

// A call whose answer is raw bytes, taken as the page takes them and decoded as a picture by the
// browser: {bytes, head (the first 8 bytes), width, height} or {error}.
constexpr const char* kPictureClient = R"JS(
(() => {
  if (window.__rigPicture) return true;
  const bridge = window.__velmoth;
  const pending = new Map();
  const theirs = bridge.replyBytes;
  bridge.replyBytes = function (id, base64) {
    const p = pending.get(id);
    if (!p) return theirs.call(bridge, id, base64);
    pending.delete(id);
    p(base64);
  };
  let next = 2e9;
  window.__rigPicture = (cmd, args) => new Promise((resolve) => {
    const id = ++next;
    pending.set(id, async (base64) => {
      const bin = Uint8Array.from(atob(String(base64)), (c) => c.charCodeAt(0));
      try {
        const picture = await createImageBitmap(new Blob([bin], { type: 'image/png' }));
        resolve({ bytes: bin.length, head: [...bin.slice(0, 8)], width: picture.width, height: picture.height });
      } catch (e) {
        resolve({ bytes: bin.length, error: String(e) });
      }
    });
    setTimeout(() => { if (pending.delete(id)) resolve({ error: 'no answer' }); }, 20000);
    window.__velmothPost(JSON.stringify({ id, cmd, args }));
  });
  return true;
})()
)JS";

// The default desk: the dock's window 520 from the top (its width, and so its left edge, follows
// the row), at scale 1.
constexpr int kTrayDockY = 520;
// The message number the test's icons ask to be called back with. Mouse and select messages travel
// inside its parameters, so posted() can pick out an icon's callbacks by this number alone.
constexpr std::uint32_t kCallback = 0x0401;
// The file name matters as well as the path: this icon's owner has no description, so the dock
// must make a name out of "backup_agent", and the test expects "Backup Agent".
constexpr const char* kBackup = "C:\\Program Files\\Backup\\backup_agent.exe";
constexpr const char* kChat = "C:\\Program Files\\Chatter\\chatter.exe";
constexpr const char* kNoisy = "C:\\Program Files\\Noisy\\noisy.exe";

// All state is static because one run of the program serves every step. The steps are plain member
// functions called in a fixed order by the single test below, since later steps rely on icons the
// earlier ones leave behind.
class TrayPageTest : public ::testing::Test {
 public:
  // The machine's files and the environment are set before the process starts, so that the program
  // finds them from its first read. A failed start returns early with `program`, `dock` and `vask`
  // still null, and SetUp turns that into a test failure.
  static void SetUpTestSuite() {
    machine = std::make_unique<test::FreshMachine>();
    write_host(machine->host("machine/session-user"), "WDAGUtilityAccount\n");  // the rig opens 9222
    platform::set_env("VELMOTH_RIG_CDP", "1");
    // Cleared so that a value left in the environment of whoever runs the tests does not carry
    // over into this run.
    platform::unset_env("LARKSPAN_HEADFUL");
    platform::unset_env("LARKSPAN_SCENARIO");
    write_host(machine->velmoth(".migrated"), "");
    auto started = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
    ASSERT_TRUE(started) << started.error();
    program = std::make_unique<platform::Process>(std::move(*started));
    dock = attach("https://velmoth.localhost/index.html");
    vask = attach("https://velmoth.localhost/top.html");
  }
  // Quitting comes first, while the process and its machine folder still exist, and the machine
  // goes last because the program works in its folders. After program_ends() has run, quit()
  // returns at once.
  static void TearDownTestSuite() {
    quit();
    platform::unset_env("VELMOTH_RIG_CDP");
    dock.reset();
    vask.reset();
    program.reset();
    machine.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(program && program->is_alive() && dock && vask) << "the program did not start or went away";
  }

  // Asks the running program to end by starting the same executable with `quit`, as a user's
  // second start would. The helper's own result does not matter: what counts is that the main
  // process exits within 30 s, otherwise it is terminated so that the suite does not hang on it.
  static void quit() {
    if (!program || !program->is_alive()) return;
    auto quit =
        platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
    if (quit) (void)quit->wait(kWait);
    if (program->wait(30s) != platform::WaitResult::Exited) program->terminate();
  }

  // Returns null if any stage fails, so a page that is not null has loaded and carries all three
  // helper scripts that call(), events() and picture() rely on.
  static std::unique_ptr<e2e::DevTools> attach(const std::string& url) {
    auto page = std::make_unique<e2e::DevTools>();
    if (!page->attach(url)) return nullptr;
    // The helper scripts need the page's bridge: the picture client, for one, wraps
    // `window.__velmoth.replyBytes`. Injecting them before the bridge exists would fail. An
    // evaluation that fails is not equal to true and simply counts as not ready yet.
    const bool loaded = rig::wait_until(
        [&] {
          return page->evaluate("document.readyState === 'complete' && !!window.__velmoth") == Json(true);
        },
        kWait, 100ms);
    if (!loaded || page->evaluate(e2e::kPageClient) != Json(true) ||
        page->evaluate(e2e::kEventRecorder) != Json(true) || page->evaluate(kPictureClient) != Json(true))
      return nullptr;
    return page;
  }

  // The page's call of `cmd`: {ok, payload}.
  static Json call(e2e::DevTools& page, const std::string& cmd, const Json& args = Json::object()) {
    // The message is pasted into the script as a JSON literal, and the page adds the `id` itself,
    // so that replies are matched to calls inside the page and the test never has to choose one.
    const Json message = {{"cmd", cmd}, {"args", args}};
    auto answer = page.evaluate("window.__rig.post((id) => JSON.stringify(Object.assign({id}, " +
                                dump_json(message) + ")))");
    return answer.value_or(Json("the page did not answer"));
  }
  static Json picture(e2e::DevTools& page, const std::string& cmd, const Json& args) {
    return page.evaluate("window.__rigPicture(" + dump_json(Json(cmd)) + ", " + dump_json(args) + ")")
        .value_or(Json("the page did not answer"));
  }
  // The payloads of the events named `name` the page got since the mark `from` (an index into
  // its record), meant for it or for every window.
  static std::vector<Json> events(e2e::DevTools& page, const std::string& name, std::size_t from = 0) {
    // The index `from` counts in the filtered list, not in the page's raw record, so the filter
    // here must stay the same as the one in mark().
    std::vector<Json> out;
    const auto all = page.evaluate(
        "window.__rigEvents.filter((e) => e.target === null || e.target === "
        "window.__velmothLabel)");
    // A page that cannot be read looks like a page with no events, so a caller inside within()
    // keeps polling instead of failing at once.
    if (!all || !all->is_array()) return out;
    for (std::size_t i = from; i < all->size(); ++i)
      if ((*all)[i].value("name", "") == name) out.push_back((*all)[i]["payload"]);
    return out;
  }
  // Take the mark before the action whose event is awaited. If the page has 7 matching events of
  // whatever name, the mark is 7 and events() starts with the eighth. A failed read gives 0, which
  // lets older events count too.
  static std::size_t mark(e2e::DevTools& page) {
    const auto n = page.evaluate(
        "window.__rigEvents.filter((e) => e.target === null || e.target === window.__velmothLabel).length");
    return n && n->is_number_integer() ? n->get<std::size_t>() : 0;
  }

  // A request that gets no answer in 30 s, or cannot be sent, comes back in the same form as a
  // refusal, so callers need to check only `ok` and can print the error with it.
  static Json desk(const Json& request) {
    const auto socket = platform::desk::remote_control_socket(machine->host("machine"));
    auto answer = platform::desk::ask_remote_control(socket, request, 30s);
    if (!answer) return Json{{"ok", false}, {"error", answer.error().message}};
    return *answer;
  }
  // The condition runs again every 50 ms until it holds or kWait has passed, so it has to be
  // repeatable: the lambdas that collect results replace or clear them on each run.
  static bool within(const std::function<bool()>& done) { return rig::wait_until(done, kWait, 50ms); }
  // The left edge of the dock's window (the shown window 560 high at kTrayDockY), or -1.
  static int dock_x() {
    for (const auto& w : desk({{"action", "windows"}}).value("windows", Json::array()))
      if (w.value("visible", false) && w["rect"].value("y", -1) == kTrayDockY &&
          w["rect"].value("h", -1) == 560)
        return w["rect"].value("x", -1);
    return -1;
  }
  static std::string log() { return read_host(machine->velmoth("velmoth.log")); }

  // Uses EXPECT because a function that returns a value cannot use ASSERT. A failure therefore
  // goes on and returns window 0, which is for the caller to check.
  static std::int64_t tray_program(const std::string& exe) {
    const Json opened = desk({{"action", "tray_program"}, {"exe", exe}});
    EXPECT_EQ(opened.value("ok", false), true) << opened;
    return opened.value("hwnd", std::int64_t{0});
  }
  // Explorer's own icon of `owner` and `uid`, or null.
  static Json explorer_icon(std::int64_t owner, std::uint32_t uid) {
    // An icon is known by its owner window and uid together: different programs here both use uid
    // 1, so the uid alone would not tell them apart.
    for (const auto& icon : desk({{"action", "tray_explorer"}}).value("icons", Json::array()))
      if (icon.value("hwnd", std::int64_t{0}) == owner && icon.value("uid", 0u) == uid) return icon;
    return nullptr;
  }
  static std::size_t explorer_icons_of(std::int64_t owner) {
    const Json icons = desk({{"action", "tray_explorer"}}).value("icons", Json::array());
    return static_cast<std::size_t>(std::count_if(icons.begin(), icons.end(), [&](const Json& i) {
      return i.value("hwnd", std::int64_t{0}) == owner;
    }));
  }
  // Counts the records Explorer received, not the icons it holds. A record it refuses still raises
  // the count, which lets malformed_records() tell "never arrived" from "arrived and was turned
  // down".
  static std::size_t explorer_records() {
    return desk({{"action", "tray_explorer"}}).value("records", std::size_t{0});
  }
  // The dock's tray list as `tray_list` answers it: the items of the program `exe`.
  static std::vector<Json> dock_items(const std::string& exe) {
    std::vector<Json> out;
    for (const auto& item : call(*dock, "tray_list").value("payload", Json::array()))
      if (item.value("exe", "") == exe) out.push_back(item);
    return out;
  }
  // The last `tray` event the dock heard since `from`: its item with `tip`, or null.
  static Json heard_item(std::size_t from, const std::string& exe, const std::string& tip) {
    // Each `tray` event carries a whole list, so only the newest one describes the present. An
    // icon that appears in an earlier list but not in the last one is reported as null.
    const auto lists = events(*dock, "tray", from);
    if (lists.empty()) return nullptr;
    for (const auto& item : lists.back())
      if (item.value("exe", "") == exe && item.value("tip", "") == tip) return item;
    return nullptr;
  }
  // What the program's window was posted with `msg`.
  static std::vector<std::tuple<std::uint64_t, std::int64_t>> posted(std::int64_t hwnd, std::uint32_t msg) {
    // Pairs of wparam and lparam in the order the desk lists them. Messages from earlier clicks
    // stay in the list, so callers note its size before a click and look only at what follows.
    std::vector<std::tuple<std::uint64_t, std::int64_t>> out;
    for (const auto& m : desk({{"action", "tray_messages"}, {"hwnd", hwnd}}).value("messages", Json::array()))
      if (m.value("msg", 0u) == msg)
        out.emplace_back(m.value("wparam", std::uint64_t{0}), m.value("lparam", std::int64_t{0}));
    return out;
  }
  void icons_added_changed_and_deleted();
  void malformed_records();
  void explorer_restarts();
  void flash_toast_and_badges();
  void program_ends();

  // Declared inline so that the class needs no separate definitions. They start out null, and
  // SetUp reads null as "did not start".
  static inline std::unique_ptr<test::FreshMachine> machine;
  static inline std::unique_ptr<platform::Process> program;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> vask;
};

// Takes an icon through its whole life once for each callback version, since the two differ in how
// a click is delivered. After each desk request Explorer's copy is read at once, while the dock,
// which hears of it by an event, is polled.
void TrayPageTest::icons_added_changed_and_deleted() {
  const std::int64_t owner = tray_program(kBackup);
  ASSERT_NE(owner, 0);
  constexpr std::uint32_t kWM_LBUTTONDOWN = 0x0201, kWM_LBUTTONUP = 0x0202, kWM_LBUTTONDBLCLK = 0x0203,
                          kWM_RBUTTONDOWN = 0x0204, kWM_RBUTTONUP = 0x0205, kWM_CONTEXTMENU = 0x007B,
                          kNIN_SELECT = 0x0400;
  // The two lists differ where version 4 adds a closing message: a left click ends with
  // kNIN_SELECT and a right click with kWM_CONTEXTMENU. A double click is the same in both.
  struct Click {
    const char* button;
    std::vector<std::uint32_t> v3, v4;  // the messages, in order, for each version
  };
  const Click clicks[] = {
      {"left", {kWM_LBUTTONDOWN, kWM_LBUTTONUP}, {kWM_LBUTTONDOWN, kWM_LBUTTONUP, kNIN_SELECT}},
      {"right", {kWM_RBUTTONDOWN, kWM_RBUTTONUP}, {kWM_RBUTTONDOWN, kWM_RBUTTONUP, kWM_CONTEXTMENU}},
      {"double", {kWM_LBUTTONDBLCLK, kWM_LBUTTONUP}, {kWM_LBUTTONDBLCLK, kWM_LBUTTONUP}},
  };
  for (const std::uint32_t version : {3u, 4u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    // Gives uid 23 and 24, so the two rounds never share an icon and a leftover from the first
    // cannot satisfy the second.
    const std::uint32_t uid = 20 + version;
    // The line break is deliberate: the tip has to reach both Explorer and the dock with it
    // intact.
    const std::string tip = "Backup\nversion " + std::to_string(version);
    std::size_t from = mark(*dock);
    const Json added = desk({{"action", "tray_add"},
                             {"owner", owner},
                             {"uid", uid},
                             {"tip", tip},
                             {"version", version},
                             {"callback", kCallback},
                             {"colour", 0x2080e0}});
    ASSERT_EQ(added.value("answer", Json()), Json(1)) << added;
    const Json theirs = explorer_icon(owner, uid);
    ASSERT_TRUE(theirs.is_object()) << "Explorer never got the icon";
    EXPECT_EQ(theirs.value("tip", ""), tip);
    EXPECT_EQ(theirs.value("version", 0u), version);
    EXPECT_EQ(theirs.value("callback", 0u), kCallback);

    Json item;
    // The predicate assigns `item` as it tests it, so the entry that ended the wait is the one
    // examined below.
    ASSERT_TRUE(within([&] { return (item = heard_item(from, kBackup, tip)).is_object(); }))
        << "the dock never heard the icon";
    EXPECT_EQ(item.value("name", ""), "Backup Agent") << "named from the file when it has no description";
    // The key is the dock's handle on the icon for the rest of the round. It must survive the
    // change of tip and picture, as the later `tray_tip` call uses the same one.
    const std::string key = item.value("key", "");

    const Json png = picture(*dock, "tray_icon", {{"key", key}});
    // These eight bytes are the PNG signature (80, 78, 71 spell "PNG"), so the answer is proved to
    // be a PNG file as well as something the browser could decode.
    EXPECT_EQ(png.value("head", Json()), Json({137, 80, 78, 71, 13, 10, 26, 10})) << png;
    EXPECT_GT(png.value("width", 0), 0) << png;
    // The defaults differ, 0 against -1, so an answer without sizes cannot pass as a square
    // picture.
    EXPECT_EQ(png.value("width", 0), png.value("height", -1)) << png;

    // The page gives click positions relative to its own window, while version 4 programs receive
    // screen positions, so the window's left edge is needed to work out the expected value.
    const int dock_left = dock_x();
    ASSERT_GE(dock_left, 0) << "the dock's window is not where the default desk puts it";
    for (const Click& c : clicks) {
      SCOPED_TRACE(c.button);
      const std::size_t before = posted(owner, kCallback).size();
      const Json clicked =
          call(*dock, "tray_click", {{"key", key}, {"button", c.button}, {"x", 10}, {"y", 20}});
      ASSERT_EQ(clicked.value("ok", Json()), Json(true)) << clicked;
      const auto& expected = version >= 4 ? c.v4 : c.v3;
      std::vector<std::tuple<std::uint64_t, std::int64_t>> got;
      // Waits only for enough messages. The exact comparison further down then checks their order
      // and contents, and also fails on any extra ones that have arrived by then.
      ASSERT_TRUE(within([&] {
        got = posted(owner, kCallback);
        return got.size() >= before + expected.size();
      })) << "the program was not posted its callback messages";
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
      std::vector<std::tuple<std::uint64_t, std::int64_t>> want;
      for (const std::uint32_t m : expected) {
        // Version 4 packs the screen point into wparam, and the message with the uid into lparam.
        // With the dock at x 700, the point is 710, 540, so wparam is 710 | (540 << 16); for uid
        // 24 a left press gives lparam 0x180201. Version 3 sends the bare uid and the bare
        // message.
        if (version >= 4)
          want.emplace_back(static_cast<std::uint64_t>((dock_left + 10) | ((kTrayDockY + 20) << 16)),
                            static_cast<std::int64_t>(m | (uid << 16)));
        else
          want.emplace_back(uid, m);
      }
      EXPECT_EQ(got, want);
    }

    // A new picture and tip: Explorer and the dock both take the change.
    from = mark(*dock);
    // A tip that differs from the first one means that a late copy of the earlier list cannot be
    // taken for the change.
    const std::string changed = tip + " (done)";
    ASSERT_EQ(desk({{"action", "tray_modify"},
                    {"owner", owner},
                    {"uid", uid},
                    {"tip", changed},
                    {"colour", 0x30c050}})
                  .value("answer", Json()),
              Json(1));
    EXPECT_EQ(explorer_icon(owner, uid).value("tip", ""), changed);
    EXPECT_TRUE(within([&] { return heard_item(from, kBackup, changed).is_object(); }))
        << "the dock never heard the change";
    EXPECT_EQ(call(*dock, "tray_tip", {{"key", key}}).value("payload", Json()), Json(changed));

    from = mark(*dock);
    ASSERT_EQ(desk({{"action", "tray_delete"}, {"owner", owner}, {"uid", uid}}).value("answer", Json()),
              Json(1));
    EXPECT_TRUE(explorer_icon(owner, uid).is_null()) << "Explorer still holds the deleted icon";
    // Insists on a new list before looking for the key. Without that, having heard nothing at all
    // would pass as the icon being gone.
    EXPECT_TRUE(within([&] {
      const auto lists = events(*dock, "tray", from);
      return !lists.empty() && std::none_of(lists.back().begin(), lists.back().end(),
                                            [&](const Json& i) { return i.value("key", "") == key; });
    })) << "the dock still shows the deleted icon";
  }
  // One icon stays for the rest of the run.
  ASSERT_EQ(desk({{"action", "tray_add"}, {"owner", owner}, {"uid", 1}, {"tip", "Backup"}, {"version", 4}})
                .value("answer", Json()),
            Json(1));
}

// Sends hand-made records to see which of them Explorer and the dock accept, then floods the dock
// from one program to reach its cap.
void TrayPageTest::malformed_records() {
  const std::int64_t owner = tray_program(kChat);
  const std::int64_t other = tray_program(kBackup);
  ASSERT_NE(owner, 0);
  ASSERT_TRUE(
      desk({{"action", "tray_add"}, {"owner", owner}, {"uid", 1}, {"tip", "Chatter"}}).value("ok", false));
  // The records borrow the picture of a real icon, so that a refusal comes from the fault under
  // test and not from a bad icon handle.
  const std::uint32_t picture = explorer_icon(owner, 1).value("icon", 0u);
  ASSERT_NE(picture, 0u);
  constexpr std::uint32_t kNIF_MESSAGE = 1, kNIF_ICON = 2, kNIF_TIP = 4;
  const Json add = {{"message", 0},
                    {"hwnd", owner},
                    {"flags", kNIF_MESSAGE | kNIF_ICON | kNIF_TIP},
                    {"callback", kCallback},
                    {"icon", picture}};
  struct Case {
    const char* what;
    Json request;
    std::uint32_t uid;
    bool explorer_holds;   // Explorer's own reading takes it
    std::string dock_tip;  // empty: the dock does not show it
    std::string log;       // the line it leaves, when it leaves one
  };
  // The case's own fields are merged last and so win over the common ones, which is how one case
  // replaces the signature and leaves the rest valid.
  const auto with = [&](std::uint32_t uid, Json fields) {
    Json r = add;
    r["uid"] = uid;
    r["tip"] = "Hello there";
    r.update(fields);
    return r;
  };
  // Size 10 ends the block before its header is complete. Size 40 ends it inside the tip, so
  // "Hello there" arrives as "Hell" while the fields before it are still whole.
  const Case cases[] = {
      {"shorter than its header",
       {{"action", "tray_record"}, {"from", owner}, {"size", 10}, {"record", with(31, Json::object())}},
       31,
       false,
       "",
       ""},
      {"without the signature",
       {{"action", "tray_record"}, {"from", owner}, {"record", with(32, {{"signature", 0x12345678}})}},
       32,
       false,
       "",
       ""},
      {"lengths past the block: the fields that are there are read",
       {{"action", "tray_record"}, {"from", owner}, {"size", 40}, {"record", with(33, Json::object())}},
       33,
       true,
       "Hell",
       ""},
      // The sender's word is its own to choose, so it proves nothing: the icon belongs to the
      // window the record names.
      {"sent with another program's window as the sender",
       {{"action", "tray_record"}, {"from", other}, {"record", with(34, Json::object())}},
       34,
       true,
       "Hello there",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t records = explorer_records();
    const Json sent = desk(c.request);
    ASSERT_EQ(sent.value("ok", false), true) << sent;
    EXPECT_EQ(explorer_records(), records + 1) << "Explorer did not get the record";
    EXPECT_EQ(explorer_icon(owner, c.uid).is_object(), c.explorer_holds);
    // Cases that must not show are not checked here, as waiting cannot prove an absence. The count
    // after the loop does it: exactly three icons, uid 1, 33 and 34, leaves no room for 31 or 32.
    if (!c.dock_tip.empty()) {
      EXPECT_TRUE(within([&] {
        const auto items = dock_items(kChat);
        return std::any_of(items.begin(), items.end(),
                           [&](const Json& i) { return i.value("tip", "") == c.dock_tip; });
      })) << "the dock never showed what the record held";
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(within([&] { return log().find(c.log) != std::string::npos; })) << log();
    }
  }
  // Records that were refused never reach the dock; the cut one and the other sender's do.
  EXPECT_TRUE(within([] { return dock_items(kChat).size() == 3; }));

  // 10,000 icons from one program: Explorer holds every one, the dock the program's cap.
  const std::int64_t noisy = tray_program(kNoisy);
  const Json flood =
      desk({{"action", "tray_flood"}, {"owner", noisy}, {"count", 10'000}, {"first_uid", 1000}});
  ASSERT_EQ(flood.value("ok", false), true) << flood;
  EXPECT_EQ(flood.value("taken", 0), 10'000);
  EXPECT_EQ(explorer_icons_of(noisy), 10'000u);
  // The dock has to settle at exactly 64 while Explorer holds all 10,000, which shows that the cap
  // limits only the dock's list and never what is passed on.
  EXPECT_TRUE(within([] { return dock_items(kNoisy).size() == 64; })) << dock_items(kNoisy).size();
  EXPECT_THAT(
      log(),
      HasSubstr("is past its 64 icons (or the table past 512): further icons are passed to Explorer only"));
  // This also deletes the icons the dock never listed, so both sides must end with none, whichever
  // 64 the dock had kept.
  ASSERT_EQ(desk({{"action", "tray_delete_all"}, {"owner", noisy}}).value("deleted", 0), 10'000);
  EXPECT_EQ(explorer_icons_of(noisy), 0u);
  EXPECT_TRUE(within([] { return dock_items(kNoisy).empty(); }));
}

void TrayPageTest::explorer_restarts() {
  // Every icon the programs keep (not the records sent above that no program keeps), as Explorer
  // held them before it went.
  std::set<std::pair<std::int64_t, std::uint32_t>> before;
  // Of the uids 31 to 34 Explorer took only 33 and 34. No program owns those icons, so none can be
  // counted on to add them again.
  for (const auto& icon : desk({{"action", "tray_explorer"}}).value("icons", Json::array()))
    if (icon.value("uid", 0u) < 31 || icon.value("uid", 0u) > 34)
      before.emplace(icon.value("hwnd", std::int64_t{0}), icon.value("uid", 0u));
  const auto dock_keys = [] {
    std::set<std::string> keys;
    for (const auto& item : call(*dock, "tray_list").value("payload", Json::array()))
      keys.insert(item.value("key", ""));
    return keys;
  };
  const auto shown = dock_keys();
  ASSERT_GE(shown.size(), 3u) << "the scenario's icons and the backup program's";

  ASSERT_EQ(desk({{"action", "explorer_restart"}}).value("ok", false), true);
  ASSERT_EQ(desk({{"action", "tray_settle"}}).value("ok", false), true);
  // The new Explorer starts empty and gets the icons again from the programs, straight or through
  // the program once its window is first again.
  std::set<std::pair<std::int64_t, std::uint32_t>> after;
  // `after` is cleared on each poll so that it is one snapshot and not a sum of several.
  // std::includes needs sorted input, which std::set gives, and it allows extra icons in the new
  // Explorer.
  EXPECT_TRUE(within([&] {
    after.clear();
    for (const auto& icon : desk({{"action", "tray_explorer"}}).value("icons", Json::array()))
      after.emplace(icon.value("hwnd", std::int64_t{0}), icon.value("uid", 0u));
    return std::includes(after.begin(), after.end(), before.begin(), before.end());
  })) << "icons Explorer did not get back: "
      << before.size() << " before, " << after.size() << " after";
  // The dock's keys must be the same as before: a restart of Explorer may not drop, add or rename
  // icons in the dock.
  EXPECT_EQ(dock_keys(), shown);
}

void TrayPageTest::flash_toast_and_badges() {
  // A window flash.
  std::int64_t notepad = 0;
  // The window is found by its title because its handle is known only at run time. If none
  // matches, the handle stays 0 and the next assertion stops the step.
  for (const auto& w : desk({{"action", "windows"}}).value("windows", Json::array()))
    if (w.value("title", "") == "todo.txt - Notepad") notepad = w.value("hwnd", std::int64_t{0});
  ASSERT_NE(notepad, 0);
  std::size_t from = mark(*dock);
  ASSERT_EQ(desk({{"action", "tray_flash"}, {"hwnd", notepad}}).value("ok", false), true);
  EXPECT_TRUE(within([&] {
    const auto flashes = events(*dock, "flash", from);
    return std::find(flashes.begin(), flashes.end(), Json(notepad)) != flashes.end();
  })) << "the dock never heard the flash";

  // Toasts: the program's own is left out, another app's comes tidied with its name, and its
  // app's badge counts it.
  const std::string mail = "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App";
  // Two marks, because the toast is heard on the vask's page and the badge on the dock's, and each
  // page keeps its own record.
  from = mark(*vask);
  const std::size_t badges_from = mark(*dock);
  // The program's own toast, 902, is sent before the foreign one. Once 903 has been heard, the
  // absence of 902 means more than that it has not arrived yet.
  ASSERT_TRUE(desk({{"action", "notify_toast"},
                    {"id", 902},
                    {"app_id", "C:\\Program Files\\Larkspan\\velmoth.exe"},
                    {"display_name", "Larkspan"},
                    {"texts", {"Our own"}}})
                  .value("ok", false));
  ASSERT_TRUE(desk({{"action", "notify_toast"},
                    {"id", 903},
                    {"app_id", mail},
                    {"display_name", "Terminal"},
                    {"texts", {"  Build\n   finished  ", "All   42 tests\tpassed"}}})
                  .value("ok", false));
  Json toast;
  ASSERT_TRUE(within([&] {
    for (const auto& t : events(*vask, "toast", from))
      if (t.value("id", 0) == 903) toast = t;
    return toast.is_object();
  })) << "the vask never heard the toast";
  // "  Build\n   finished  " becomes "Build finished": the ends are trimmed, and the line break
  // with its spaces shrinks to a single space.
  EXPECT_EQ(toast.value("title", ""), "Build finished");
  EXPECT_EQ(toast.value("name", ""), "Terminal");
  EXPECT_EQ(toast.value("app", ""), mail);
  for (const auto& t : events(*vask, "toast", from)) {
    EXPECT_NE(t.value("id", 0), 902) << "our own toast";
  }
  EXPECT_TRUE(within([&] {
    const auto maps = events(*dock, "badges", badges_from);
    return !maps.empty() && maps.back().contains(mail) && maps.back()[mail].value("count", 0) == 1;
  })) << "the app's badge did not count its toast";

  // A badge Explorer's taskbar shows.
  const std::string firefox = "Mozilla.Firefox";
  from = mark(*dock);
  // The extra pair of braces makes `buttons` a list holding one object; with one pair fewer it
  // would be a single object. The badge is sent as the text "5" and must reach the dock as the
  // number 5.
  ASSERT_TRUE(desk({{"action", "notify_buttons"}, {"buttons", {{{"app_id", firefox}, {"badge", "5"}}}}})
                  .value("ok", false));
  EXPECT_TRUE(within([&] {
    const auto maps = events(*dock, "badges", from);
    return !maps.empty() && maps.back().contains(firefox) && maps.back()[firefox].value("count", 0) == 5;
  })) << "the dock never heard the badge";
}

// Must be the last step, since nothing can be asked of the dock or the vask once the program has
// gone.
void TrayPageTest::program_ends() {
  std::set<std::pair<std::int64_t, std::uint32_t>> held;
  for (const auto& icon : desk({{"action", "tray_explorer"}}).value("icons", Json::array()))
    held.emplace(icon.value("hwnd", std::int64_t{0}), icon.value("uid", 0u));
  // Without an icon to lose, the comparison at the end would hold for two empty sets and prove
  // nothing.
  ASSERT_FALSE(held.empty());
  quit();
  ASSERT_FALSE(program->is_alive());
  // With the program gone, the icons are read from the desk's saved file instead of through
  // desk(). Equal sets mean that quitting neither took an icon away from Explorer nor left an
  // additional one there.
  const std::string record = read_host(machine->host("machine/desk/explorer-tray.json"));
  auto model = parse_json(record);
  ASSERT_TRUE(model && model->is_object()) << record;
  std::set<std::pair<std::int64_t, std::uint32_t>> after;
  for (const auto& icon : model->value("icons", Json::array()))
    after.emplace(icon.value("hwnd", std::int64_t{0}), icon.value("uid", 0u));
  EXPECT_EQ(after, held);
}

// A failed ASSERT leaves only the step it is in, and the following steps still run, so the first
// failure reported is the one to look at. The braces end each trace with its step, so that a
// failure names the right one.
TEST_F(TrayPageTest, TheNotificationAreaAndNotificationsInOneRun) {
  {
    SCOPED_TRACE("a program's icon added, changed, clicked and deleted");
    icons_added_changed_and_deleted();
  }
  {
    SCOPED_TRACE("malformed and foreign records, and a flood");
    malformed_records();
  }
  {
    SCOPED_TRACE("Explorer restarts");
    explorer_restarts();
  }
  {
    SCOPED_TRACE("a flash, toasts and badges");
    flash_toast_and_badges();
  }
  {
    SCOPED_TRACE("the program ends");
    program_ends();
  }
}

}  // namespace
}  // namespace velmoth
