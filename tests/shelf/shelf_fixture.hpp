// What the shelf tests share: a fresh machine with the shelf's commands served, `.txt` files
// associated with Notepad, helpers that lay items on disk as the store writes them, and a wait
// for the events the vask would get.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "platform/standin/registry_control.hpp"
#include "shelf/shelf_commands.hpp"
#include "shelf/shelf_intake.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"
#include "support/command_fixture.hpp"

namespace velmoth::test {

// Notepad opens .txt files on every test machine; the association cache lives for the process.
inline const Json kTxtAssociation = Json::parse(R"({
  "HKCU\\Software\\Classes\\.txt": {"": "txtfile"},
  "HKCU\\Software\\Classes\\txtfile\\shell\\open\\command": {"": "C:\\Windows\\System32\\notepad.exe %1"}
})");
inline constexpr const char* kNotepad = "C:\\Windows\\System32\\notepad.exe";

class ShelfTest : public CommandTest {
 protected:
  ShelfTest() {
    platform::standin::registry_seed(kTxtAssociation);
    change_handlers([](CommandHandlers& h) {
      shelf::install_shelf_commands(h, {[](std::function<void()> work) {
                                      // The test's "main thread": a thread of its own per job.
                                      std::thread(std::move(work)).detach();
                                      return true;
                                    }});
    });
    std::filesystem::create_directories(shelf_host());
    std::filesystem::create_directories(machine.velmoth());  // where the log goes
  }
  ~ShelfTest() override {
    // Copies still running hold the services: wait for them before they go.
    wait_for([] { return shelf::shelf_copies_running() == 0; });
  }

  static std::string shelf_host(const std::string& rel = "") {
    const std::string dir = platform::to_host_path(shelf::shelf_dir());
    return rel.empty() ? dir : dir + "/" + rel;
  }

  // A file of `bytes` bytes under the test folder; its Windows path.
  std::string file(const std::string& rel, std::size_t bytes = 10, char fill = 'x') {
    const std::string host = machine.host("files/" + rel);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    write_host(host, std::string(bytes, fill));
    return platform::to_windows_path(host);
  }

  // An item laid down as the store writes one, by an earlier run: the store's index is read
  // anew, as at a start. The held file holds a few bytes whatever the recorded size says (the
  // bytes held are counted from the records).
  shelf::Item put_item(const std::string& id, std::uint64_t size, std::int64_t added, bool pinned = false,
                       std::optional<std::int64_t> used = std::nullopt, const std::string& name = "a.txt") {
    shelf::Item item{id, name, size, added, pinned, used, std::nullopt};
    std::filesystem::create_directories(shelf_host(id));
    write_host(shelf_host(id + "/" + name), "held");
    write_host(shelf_host(id + "/.meta.json"), shelf::shelf_meta_text(item));
    shelf::shelf_index_load(shelf::shelf_dir());
    return item;
  }

  // Waits (checking every 10 ms, up to 10 s) for `done`.
  static bool wait_for(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The events sent to `top` so far, by name ("" for all).
  std::vector<SentEvent> top_events(const std::string& name = "") {
    std::vector<SentEvent> out;
    for (auto& e : sink->events())
      if (e.target == std::optional<std::string>("top") && (name.empty() || e.name == name)) out.push_back(e);
    return out;
  }
  bool wait_event(const std::string& name, std::size_t count = 1) {
    return wait_for([&] { return top_events(name).size() >= count; });
  }

  std::vector<std::string> item_folders() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(shelf_host()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace velmoth::test
