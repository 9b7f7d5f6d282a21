// The registry: keys and values, types, errors, enumeration, deletion, change notification,
// another process's view of it, and the two readers of core/registry_values.
#include "platform/registry.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/registry_values.hpp"
#include "platform/process.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/machine_file_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
using namespace std::chrono_literals;

constexpr const char* kTestKey = "Software\\VelMoth\\Tests";

// The registry under test is backed by machine/registry.json in the test's machine folder, with
// its lock file beside it. That lets the tests damage, block or replace the file on the host and
// then watch what the registry calls answer.
class RegistryTest : public test::StandinTest {
 protected:
  // Runs even when an assertion ends a test early, so a write fault that was armed but not used up
  // cannot hit the next test's save.
  ~RegistryTest() override { standin::clear_machine_file_faults(); }
  // The suffix names the neighbours of the file: ".tmp" for the copy being written and ".bad" for
  // one set aside.
  std::string registry_file(const std::string& suffix = "") const {
    return machine.host("machine/registry.json" + suffix);
  }
  // A REG_SZ value of HKCU\Software\VelMoth\Tests, or the call's error.
  LStatus status_of(const std::string& name) {
    auto read = read_text(name);
    return read ? 0 : read.error();
  }
  // size goes in as the room in data and comes back as the bytes filled. The raw bytes are
  // returned undecoded, so callers compare them with reg_sz_bytes() of the text they expect. A
  // value that needs more than 256 bytes comes back as an error.
  std::expected<std::vector<std::uint8_t>, LStatus> read_text(const std::string& name) {
    std::uint8_t data[256];
    std::uint32_t size = sizeof data;
    const LStatus status =
        reg_get_value(kHKEY_CURRENT_USER, kTestKey, name, kRRF_RT_REG_SZ, nullptr, data, &size);
    if (status != 0) return std::unexpected(status);
    return std::vector<std::uint8_t>(data, data + size);
  }
  // Creates the key when it is missing, so it also works on an empty registry. A failure to open
  // the key and a failure to set the value both come back as the status, which the tests of
  // failing saves and locks rely on.
  LStatus write_text(const std::string& name, const std::string& text) {
    Hkey key = 0;
    if (const LStatus status = reg_create_key(kHKEY_CURRENT_USER, kTestKey, kKEY_ALL_ACCESS, &key);
        status != 0)
      return status;
    const auto bytes = reg_sz_bytes(text);
    const LStatus status =
        reg_set_value(key, name, kREG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Closed before the status is returned, so a failed write does not leak the handle.
    reg_close_key(key);
    return status;
  }
  Hkey create(const std::string& subkey = kTestKey) {
    Hkey key = 0;
    // EXPECT and not ASSERT, because an ASSERT can leave only a function that returns void. On
    // failure the caller gets handle 0.
    EXPECT_EQ(reg_create_key(kHKEY_CURRENT_USER, subkey, kKEY_ALL_ACCESS, &key), 0);
    return key;
  }
  static void set(Hkey key, const std::string& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) {
    // A failure here ends this helper but not the test that called it.
    ASSERT_EQ(reg_set_value(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())), 0);
  }
  // Runs the helper program (another process of the user) and answers its exit code and output.
  std::pair<int, std::string> helper(std::vector<std::string> args) {
    StartInfo info;
    info.program = to_windows_path(WIN32_HELPER);
    info.args = std::move(args);
    info.std_out = StdHandle::Pipe;
    auto process = start_process(info);
    EXPECT_TRUE(process.has_value()) << (process ? "" : process.error());
    // A helper that did not start answers -1, and one without an exit code answers 255 below, so
    // neither can pass for the 0 or 1 that the tests expect.
    if (!process) return {-1, ""};
    // The output is read to its end before the wait. A child blocked on a full pipe would
    // otherwise never exit.
    auto out = process->stdout_pipe().read_all();
    process->wait();
    return {static_cast<int>(process->exit_code().value_or(255)), out.value_or("")};
  }
};

TEST_F(RegistryTest, ValuesOfEachTypeReadBack) {
  const Hkey key = create();
  set(key, "Text", kREG_SZ, reg_sz_bytes("Grüße"));
  set(key, "Number", kREG_DWORD, reg_dword_bytes(0xA1B2C3D4));
  set(key, "Blob", kREG_BINARY, {1, 2, 0, 255});
  set(key, "Empty", kREG_BINARY, {});

  std::uint8_t data[64];
  std::uint32_t size = sizeof data, type = 0;
  ASSERT_EQ(reg_query_value(key, "text", &type, data, &size), 0) << "names without case";
  EXPECT_EQ(type, kREG_SZ);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), reg_sz_bytes("Grüße"));

  // size has to be set again before each read, since the call before left the length of its own
  // value in it.
  size = sizeof data;
  ASSERT_EQ(reg_get_value(kHKEY_CURRENT_USER, "SOFTWARE\\velmoth\\tests", "Number", kRRF_RT_REG_DWORD, &type,
                          data, &size),
            0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), reg_dword_bytes(0xA1B2C3D4));

  // Two bytes of room for a value of four: the call fails, but size then tells how much room a
  // second try needs.
  size = 2;
  EXPECT_EQ(reg_query_value(key, "Blob", &type, data, &size), kERROR_MORE_DATA);
  EXPECT_EQ(size, 4u) << "the size needed";
  // With no buffer at all the call is a question about the length and succeeds, unlike the short
  // buffer above.
  size = 0;
  EXPECT_EQ(reg_query_value(key, "Blob", &type, nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  size = sizeof data;
  EXPECT_EQ(reg_query_value(key, "Empty", &type, data, &size), 0);
  EXPECT_EQ(size, 0u);

  // size is still 0 from the empty value, yet the answer is about the type and not about the
  // missing room: the type filter is applied first.
  EXPECT_EQ(reg_get_value(key, "", "Blob", kRRF_RT_REG_DWORD, &type, data, &size), kERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(reg_query_value(key, "Missing", &type, data, &size), kERROR_FILE_NOT_FOUND);
  reg_close_key(key);
}

TEST_F(RegistryTest, EnumerationDeletionAndHandles) {
  const Hkey key = create();
  for (const char* sub : {"b", "A", "c"}) {
    Hkey child = 0;
    ASSERT_EQ(reg_create_key(key, sub, kKEY_ALL_ACCESS, &child), 0);
    reg_close_key(child);
  }
  set(key, "second", kREG_DWORD, reg_dword_bytes(2));
  set(key, "first", kREG_DWORD, reg_dword_bytes(1));

  std::vector<std::string> keys, values;
  std::string name;
  // Enumeration has no count to ask for. The index rises until the call answers something other
  // than 0.
  for (std::uint32_t i = 0; reg_enum_key(key, i, &name) == 0; ++i) keys.push_back(name);
  for (std::uint32_t i = 0; reg_enum_value(key, i, &name, nullptr, nullptr) == 0; ++i) values.push_back(name);
  // Keys come back sorted although they were created as b, A, c, while values keep the order in
  // which they were set.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(values, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(reg_enum_key(key, 3, &name), kERROR_NO_MORE_ITEMS);

  EXPECT_EQ(reg_delete_value(key, "second"), 0);
  EXPECT_EQ(reg_delete_value(key, "second"), kERROR_FILE_NOT_FOUND);

  Hkey child = 0;
  ASSERT_EQ(reg_open_key(key, "b", kKEY_READ, &child), 0);
  // The key is deleted under another spelling, "B", while child is still open on "b".
  EXPECT_EQ(reg_delete_tree(kHKEY_CURRENT_USER, "Software\\VelMoth\\Tests\\B"), 0);
  std::uint32_t size = 0;
  // The open handle outlives its key: it is still a handle, but reads through it say that the key
  // is gone.
  EXPECT_EQ(reg_query_value(child, "x", nullptr, nullptr, &size), kERROR_KEY_DELETED);
  EXPECT_EQ(reg_open_key(key, "b", kKEY_READ, &child), kERROR_FILE_NOT_FOUND);
  // The failed open above left child as it was, so this closes the handle of the deleted key.
  // Closing it a second time finds no such handle.
  EXPECT_EQ(reg_close_key(child), 0);
  EXPECT_EQ(reg_close_key(child), kERROR_INVALID_HANDLE);
  EXPECT_EQ(reg_delete_tree(kHKEY_CURRENT_USER, kTestKey), 0);
  EXPECT_EQ(reg_open_key(kHKEY_CURRENT_USER, kTestKey, kKEY_READ, &child), kERROR_FILE_NOT_FOUND);
  reg_close_key(key);
}

TEST_F(RegistryTest, ReadOnlyHandlesAndTheMachineHiveRefuseWrites) {
  Hkey read_only = 0;
  // Opening does not create a key, so it is made first and its handle given back at once.
  reg_close_key(create());
  ASSERT_EQ(reg_open_key(kHKEY_CURRENT_USER, kTestKey, kKEY_READ, &read_only), 0);
  const auto one = reg_dword_bytes(1);
  EXPECT_EQ(reg_set_value(read_only, "x", kREG_DWORD, one.data(), 4), kERROR_ACCESS_DENIED);

  // Hides the fixture's machine until the end of this test. Here the name is a key handle.
  Hkey machine = 0;
  ASSERT_EQ(reg_open_key(kHKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         kKEY_ALL_ACCESS, &machine),
            0);
  // The open with all rights succeeded, so the refusal for the machine hive comes at the write.
  // The read that follows shows the seeded value unharmed.
  EXPECT_EQ(reg_set_value(machine, "CurrentBuildNumber", kREG_SZ, one.data(), 4), kERROR_ACCESS_DENIED);
  std::uint8_t data[32];
  std::uint32_t size = sizeof data;
  ASSERT_EQ(reg_get_value(machine, "", "CurrentBuildNumber", kRRF_RT_REG_SZ, nullptr, data, &size), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), reg_sz_bytes("22631")) << "default seed";
  reg_close_key(read_only);
  reg_close_key(machine);

  // Seeding goes around the refusal above: it is how a test gives the machine hive other values.
  standin::registry_seed(
      {{"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", {{"CurrentBuildNumber", "19040"}}}});
  size = sizeof data;
  ASSERT_EQ(reg_get_value(kHKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                          "CurrentBuildNumber", kRRF_RT_REG_SZ, nullptr, data, &size),
            0);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), reg_sz_bytes("19040")) << "the scenario seeds HKLM";
}

TEST_F(RegistryTest, AnotherProcessSeesTheSameRegistry) {
  // The helper writes; this process reads.
  EXPECT_EQ(helper({"reg-set", "Software\\VelMoth", "autostart_exe", "C:\\Apps\\velmoth.exe"}).first, 0);
  std::uint8_t data[256];
  std::uint32_t size = sizeof data;
  ASSERT_EQ(reg_get_value(kHKEY_CURRENT_USER, "Software\\VelMoth", "autostart_exe", kRRF_RT_REG_SZ, nullptr,
                          data, &size),
            0);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), reg_sz_bytes("C:\\Apps\\velmoth.exe"));

  // This process writes; the helper reads.
  const Hkey run = create("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  set(run, "Larkspan", kREG_SZ, reg_sz_bytes("\"C:\\Apps\\velmoth.exe\""));
  reg_close_key(run);
  const auto [code, out] =
      helper({"reg-get", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Larkspan"});
  EXPECT_EQ(code, 0);
  // The quotes belong to the stored value and come back with it, and the helper prints no newline
  // after it.
  EXPECT_EQ(out, "\"C:\\Apps\\velmoth.exe\"");
  // A value that is not there makes the helper exit with 1, which callers can tell from an empty
  // value.
  EXPECT_EQ(helper({"reg-get", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Tovik"}).first, 1);
}

TEST_F(RegistryTest, ChangeNotificationSeesAnotherProcessWrite) {
  const Hkey key = create();
  // Both notices are armed before anything changes, on the same key but with different filters, so
  // one change can be checked against both. false leaves the subtree out.
  auto values = RegChangeNotification::arm(key, false, kREG_NOTIFY_CHANGE_LAST_SET);
  auto names = RegChangeNotification::arm(key, false, kREG_NOTIFY_CHANGE_NAME);
  ASSERT_TRUE(values && names);
  // Nothing has changed since arming, so the wait has to run out. This also rules out that
  // creating the key set the notice off.
  EXPECT_FALSE(values->wait(50ms));
  EXPECT_EQ(helper({"reg-set", kTestKey, "Flag", "on"}).first, 0);
  EXPECT_TRUE(values->wait(5s));
  EXPECT_FALSE(names->wait(100ms)) << "a value change is not a name change";
  // A new direct subkey counts as a name change of the key itself, so the notice sees it without
  // watching the subtree.
  reg_close_key(create(std::string(kTestKey) + "\\Child"));
  EXPECT_TRUE(names->wait(5s));
  reg_close_key(key);
}

// The voluntary context switches of the calling thread so far: how often it went to sleep.
std::uint64_t own_wakes() {
  // thread-self and not self: the counters are kept per thread, and those of the main thread would
  // say nothing about a waiter.
  const std::string status = test::read_host("/proc/thread-self/status");
  const auto at = status.find("voluntary_ctxt_switches:");
  // 24 is the length of "voluntary_ctxt_switches:", and stoull skips the blank after it. The
  // nonvoluntary line contains the same text but stands further down, so find() stops at the right
  // one. Without the line the answer is 0.
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 24));
}

// One wait over several notices answers the one whose key another process changed, and sleeps
// while nothing changes the registry: neither the registry calls of this process (each opens the
// lock file beside the registry) nor the time passing wake it.
TEST_F(RegistryTest, AWaitOverSeveralNoticesSleepsUntilOneChanges) {
  const std::string second_key = std::string(kTestKey) + "\\Second";
  const Hkey first = create(std::string(kTestKey) + "\\First");
  const Hkey second = create(second_key);
  auto a = RegChangeNotification::arm(first, true, kREG_NOTIFY_CHANGE_LAST_SET);
  auto b = RegChangeNotification::arm(second, true, kREG_NOTIFY_CHANGE_LAST_SET);
  ASSERT_TRUE(a && b);
  // The order fixes the answers of wait_any: index 0 is the first key, index 1 the second.
  RegChangeNotification* const both[] = {&*a, &*b};

  // Starts with a value, so an empty answer at the end can only have come from the wait.
  std::optional<std::size_t> idle_answer = 0;
  std::uint64_t idle_wakes = 0;
  std::thread waiter([&] {
    // Read inside the waiter, before and after the wait, because own_wakes() counts for the thread
    // that calls it.
    const std::uint64_t before = own_wakes();
    idle_answer = RegChangeNotification::wait_any(both, 600ms);
    idle_wakes = own_wakes() - before;
  });
  // Twenty reads from the main thread, each of which takes the registry's lock, give the waiter
  // file activity that is not a change.
  for (int i = 0; i < 20; ++i) status_of("Nothing");
  // The join has to come before the results are read: both are plain variables that the waiter
  // writes.
  waiter.join();
  EXPECT_FALSE(idle_answer.has_value());
  // A wait ended by its time-out needs to sleep just once. Six leaves room for a few sleeps on the
  // way without letting a polling wait pass.
  EXPECT_LE(idle_wakes, 6u) << "a wait that looks again every few milliseconds wakes about 30 times";

  EXPECT_EQ(helper({"reg-set", second_key, "Flag", "on"}).first, 0);
  // The helper has already exited when this wait begins. The notices were armed long before and
  // outlasted the idle wait, so the change is not missed, and the answer is 1 for the second key.
  EXPECT_EQ(RegChangeNotification::wait_any(both, 5s), std::optional<std::size_t>(1));
  reg_close_key(first);
  reg_close_key(second);
}

// Each damaged file goes to the next free ".bad" name with its bytes as they were, the registry
// goes on from the default seed, and the write that follows leaves every kept copy alone.
TEST_F(RegistryTest, ADamagedFileIsSetAsideLoggedAndNeverWrittenOver) {
  // The 4294967296 among these is 2^32, one more than a 32-bit type can hold, so it must be
  // refused and not cut down to 0.
  const char* damaged[] = {
      "{\"HKCU\": {\"keys\": {\"Software\"",                      // cut short
      "[1, 2]",                                                   // not an object
      R"({"HKCU": {"keys": {"Software": null}}})",                // a key of another type
      R"({"HKCU": {"values": [["Theme", 4, "zz"]]}})",            // data that is not hex
      R"({"HKCU": {"values": [["Theme", 4294967296, "00"]]}})",   // a type past 32 bits
      R"({"HKLM": {"values": [["A", 1, "00"]], "values": []}})",  // a member twice
  };
  std::filesystem::create_directories(machine.velmoth());  // where the log goes
  // Gives the registry a sound file with a value in it, so that the loop can show the value gone
  // once the file is damaged.
  ASSERT_EQ(write_text("Before", "kept"), 0);
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(damaged[i]);
    test::write_host(registry_file(), damaged[i]);
    // The first call after the damage is what notices it: this read sets the file aside and goes
    // on from the seed.
    EXPECT_EQ(status_of("Before"), kERROR_FILE_NOT_FOUND) << "the damaged file's values are not read";
    Hkey machine_key = 0;
    EXPECT_EQ(reg_open_key(kHKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", kKEY_READ,
                           &machine_key),
              0)
        << "the default seed";
    reg_close_key(machine_key);
    // The first copy is ".bad" and later ones carry a number: i = 1 gives ".bad.1" and i = 5 gives
    // ".bad.5". The loop leaves the copies in place, so each round needs a new name.
    const std::string kept = registry_file(i == 0 ? ".bad" : ".bad." + std::to_string(i));
    EXPECT_EQ(test::read_host(kept), damaged[i]);
    EXPECT_NE(test::read_host(machine.velmoth("velmoth.log")).find("registry.json is damaged"),
              std::string::npos);

    // Creates a new registry.json after the old one was moved away. The next round overwrites it
    // with the next damaged text.
    ASSERT_EQ(write_text("After", "new"), 0);
    EXPECT_EQ(read_text("After").value_or(std::vector<std::uint8_t>{}), reg_sz_bytes("new"));
    EXPECT_EQ(test::read_host(kept), damaged[i]) << "a later write keeps the damaged copy";
  }
  EXPECT_EQ(test::read_host(registry_file(".bad")), damaged[0]) << "an earlier copy is never replaced";
}

// A change that cannot be saved is answered with an error, is not seen afterwards, and leaves
// the file as it was.
TEST_F(RegistryTest, ASaveThatFailsAnswersAnError) {
  ASSERT_EQ(write_text("Kept", "yes"), 0);
  // The whole file as saved, against which each failed save is compared byte for byte.
  const std::string before = test::read_host(registry_file());
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Three points at which a save can break: a folder in the place of the temporary file, a failing
  // flush, and a failing rename. The last two are armed for the next write alone, so they are set
  // up again by their own case.
  const Case cases[] = {
      {"temporary file cannot be made", [&] { std::filesystem::create_directories(registry_file(".tmp")); }},
      {"flush fails", [&] { standin::fail_next_machine_write(registry_file(), "flush", EIO); }},
      {"rename fails", [&] { standin::fail_next_machine_write(registry_file(), "rename", EXDEV); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(write_text("Lost", "no"), kERROR_REGISTRY_IO_FAILED);
    // Takes away the folder that the first case made, which would block the saves after it. Where
    // nothing has that name, remove() just returns false.
    std::filesystem::remove(registry_file(".tmp"));
    // The refused change must not live on in memory either: a later read has to agree with the
    // file.
    EXPECT_EQ(status_of("Lost"), kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read_text("Kept").value_or(std::vector<std::uint8_t>{}), reg_sz_bytes("yes"));
    EXPECT_EQ(test::read_host(registry_file()), before);
    EXPECT_FALSE(test::host_exists(registry_file(".tmp")));
  }
  EXPECT_EQ(write_text("Lost", "found"), 0) << "the next save works again";
}

// Without the file lock the registry is neither read nor written: every call answers an error.
TEST_F(RegistryTest, ALockThatCannotBeTakenIsAnError) {
  ASSERT_EQ(write_text("Kept", "yes"), 0);
  // Shortens the time a call waits for the lock before it gives up, as the calls made while it is
  // held below run into that limit.
  standin::set_machine_lock_wait(std::chrono::milliseconds(50));
  {
    // Another holder (flock conflicts between two opens of one file, even in one process).
    auto held = standin::MachineFileLock::take(machine.host("machine/registry.lock"),
                                               standin::MachineFileLock::Mode::Exclusive);
    ASSERT_TRUE(held);
    EXPECT_EQ(write_text("Lost", "no"), kERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(status_of("Kept"), kERROR_REGISTRY_IO_FAILED);
  }
  // Once the lock is free, the refused write turns out to have left nothing behind, and the
  // earlier value is intact.
  EXPECT_EQ(status_of("Lost"), kERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_text("Kept").value_or(std::vector<std::uint8_t>{}), reg_sz_bytes("yes"));

  // A lock file that cannot be opened.
  std::filesystem::remove(machine.host("machine/registry.lock"));
  // A folder under the lock file's name cannot be opened as a lock file, so this fails at the
  // opening and not, as above, at the waiting.
  std::filesystem::create_directories(machine.host("machine/registry.lock"));
  EXPECT_EQ(write_text("Lost", "no"), kERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(status_of("Kept"), kERROR_REGISTRY_IO_FAILED);
  std::filesystem::remove(machine.host("machine/registry.lock"));
  // With the folder gone the registry works again. The value is reported missing, which is an
  // answer from the registry and no longer an I/O error.
  EXPECT_EQ(status_of("Lost"), kERROR_FILE_NOT_FOUND);
}

// A registry file that is there but cannot be read is not damaged: calls answer an error and
// nothing is written in its place.
TEST_F(RegistryTest, AFileThatCannotBeReadIsAnErrorAndLeftAlone) {
  // A folder stands where the file belongs, so the path exists but cannot be read as a file. The
  // folder inside it lets the check below show that nothing was replaced or emptied.
  std::filesystem::create_directories(registry_file() + "/inside");
  EXPECT_EQ(status_of("Anything"), kERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(write_text("Lost", "no"), kERROR_REGISTRY_IO_FAILED);
  EXPECT_TRUE(std::filesystem::is_directory(registry_file() + "/inside"));
  // Setting aside is for content that was read and found damaged. A file that could not be read at
  // all may be sound, so it must not be moved.
  EXPECT_FALSE(test::host_exists(registry_file(".bad")));
  // remove_all and not remove, which would fail on a folder that is not empty.
  std::filesystem::remove_all(registry_file());
  EXPECT_EQ(write_text("Found", "yes"), 0);
}

// Links planted at the file or its temporary name never lead a write outside the machine
// folder, and the file is a file of its own afterwards.
TEST_F(RegistryTest, APlantedLinkIsReplacedNeverWrittenThrough) {
  std::filesystem::create_directories(machine.velmoth());  // where the log goes
  test::write_host(machine.host("outside/kept"), "theirs");
  // Two places for the link, each with a target that exists and one that does not. The first kind
  // would show a write as changed content, the second as a new file.
  const struct {
    const char* label;
    std::string at, target;
  } cases[] = {
      {"at the temporary name", registry_file(".tmp"), machine.host("outside/kept")},
      {"dangling at the temporary name", registry_file(".tmp"), machine.host("outside/new")},
      {"at the file", registry_file(), machine.host("outside/kept")},
      {"dangling at the file", registry_file(), machine.host("outside/new")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Leaves a sound registry.json at the start of the round, whatever the round before did to it.
    ASSERT_EQ(write_text("Before", "x"), 0);
    // A link cannot be made where a name is taken, so the real file has to go first. At the
    // temporary name there may be nothing to remove.
    std::filesystem::remove(c.at);
    std::filesystem::create_symlink(c.target, c.at);
    EXPECT_EQ(write_text("After", c.label), 0);
    EXPECT_EQ(read_text("After").value_or(std::vector<std::uint8_t>{}), reg_sz_bytes(c.label));
    EXPECT_FALSE(std::filesystem::is_symlink(registry_file())) << "the link is replaced";
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(registry_file(".tmp"))));
    EXPECT_EQ(test::read_host(machine.host("outside/kept")), "theirs");
    EXPECT_FALSE(test::host_exists(machine.host("outside/new"))) << "a dangling link's target was made";
  }
}

TEST_F(RegistryTest, HkcuValueBytesUpTo512) {
  const Hkey key = create("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops");
  set(key, "Big", kREG_BINARY, std::vector<std::uint8_t>(600, 7));
  std::vector<std::uint8_t> sixteen(16);
  // Gives 0, 3, 6 up to 45, all different, so bytes out of order or missing would show in the
  // comparison.
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint8_t>(i * 3);
  set(key, "VirtualDesktopIDs", kREG_BINARY, sixteen);
  reg_close_key(key);
  const char* subkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops";
  // 600 bytes are more than the 512 the reader allows, and the answer is empty rather than the
  // first 512.
  EXPECT_TRUE(read_hkcu_value_bytes(subkey, "Big").empty());
  EXPECT_EQ(read_hkcu_value_bytes(subkey, "VirtualDesktopIDs"), sixteen);
  EXPECT_TRUE(read_hkcu_value_bytes(subkey, "Missing").empty());
  // A missing key, a missing value and one that is too long all look the same to the caller: no
  // bytes.
  EXPECT_TRUE(read_hkcu_value_bytes("Software\\Missing", "x").empty());
}

TEST_F(RegistryTest, PersonalizeFlag) {
  // The flag has three answers: 0, 1, and 2 for a value that is missing or of another type.
  EXPECT_EQ(personalize_flag("AppsUseLightTheme"), 1) << "default seed";
  const Hkey key = create("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
  set(key, "AppsUseLightTheme", kREG_DWORD, reg_dword_bytes(0));
  set(key, "Seven", kREG_DWORD, reg_dword_bytes(7));
  set(key, "Text", kREG_SZ, reg_sz_bytes("1"));
  reg_close_key(key);
  EXPECT_EQ(personalize_flag("AppsUseLightTheme"), 0);
  // A number other than 0 counts as set, so 7 answers 1 and is not passed through.
  EXPECT_EQ(personalize_flag("Seven"), 1);
  // The text "1" is not converted: the stored type decides, and the answer is the same 2 as for a
  // missing value.
  EXPECT_EQ(personalize_flag("Text"), 2) << "not a DWORD";
  EXPECT_EQ(personalize_flag("Missing"), 2);
}

}  // namespace
}  // namespace velmoth
