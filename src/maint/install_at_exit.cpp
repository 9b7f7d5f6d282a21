/*
 * Decides at exit whether a pending update gets installed, then writes the installer bytes to a
 * new folder, reads them back through a held handle and starts the file from that same handle.
 * launch_pending_installer keeps the update state locked until it returns, so the bytes it passes
 * on by view stay alive. The attempted version is saved and the guard stopped before the start, in
 * that order.
 */
#include "maint/install_at_exit.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <chrono>

#include "base/log.hpp"
#include "core/store.hpp"
#include "maint/release_check.hpp"
#include "maint/update_state.hpp"
#include "platform/held_file.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth {

std::string installer_folder_name() {
  // Built on the first call and kept, so later names in this process differ by time under the same
  // key.
  static const std::array<unsigned char, crypto_shorthash_KEYBYTES> key = [] {
    std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() >= 0) randombytes_buf(k.data(), k.size());
    return k;
  }();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The time as a 128-bit little-endian count of nanoseconds (0 before 1970); 64 bits hold it
  // until 2262, the high half stays zero.
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::uint64_t ns = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  // The message is 20 bytes: the time in bytes 0 to 7, zeros in 8 to 15 and the process id in 16
  // to 19. Process id 4660 (0x1234) becomes 34 12 00 00.
  std::array<unsigned char, 20> message{};
  for (int i = 0; i < 8; ++i)
    message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(ns >> (8 * i));
  const std::uint32_t pid = platform::current_process_id();
  for (int i = 0; i < 4; ++i)
    message[static_cast<std::size_t>(16 + i)] = static_cast<unsigned char>(pid >> (8 * i));
  std::array<unsigned char, crypto_shorthash_BYTES> hash{};
  crypto_shorthash(hash.data(), message.data(), message.size(), key.data());
  std::uint64_t value = 0;
  // The first hash byte ends up as the last two digits; the zero padding below keeps 16 digits
  // even for a small value.
  for (std::size_t i = 0; i < hash.size(); ++i) value |= static_cast<std::uint64_t>(hash[i]) << (8 * i);
  return fmt::format("VelMoth-update-{:016x}", value);
}

std::expected<void, std::string> start_installer(
    std::string_view temp, std::string_view installer,
    const std::function<void(const std::string& path)>& before_start) {
  const std::string folder = platform::join_path(temp, installer_folder_name());
  if (auto made = platform::create_private_folder(folder); !made)
    return std::unexpected(made.error().message);
  const std::string path = platform::join_path(folder, "VelMoth-setup.exe");
  if (auto written = platform::write_private_new_file(path, installer); !written)
    return std::unexpected(written.error().message);
  // Opened before the first read and held until the function returns, so both reads and the start
  // go through one handle.
  auto held = platform::HeldFile::open(path);
  if (!held) return std::unexpected(held.error().message);
  auto read = held->read_all();
  if (!read) return std::unexpected(read.error().message);
  if (before_start) before_start(path);
  // What runs is what was read: the check reads the held file again right before its start.
  if (sha256_hex(*read) != sha256_hex(installer))
    return std::unexpected(std::string("installer changed on disk"));
  if (auto again = held->read_all(); !again || sha256_hex(*again) != sha256_hex(installer))
    return std::unexpected(std::string("installer changed on disk"));
  if (auto started = held->start({"/P", "/UPDATE"}); !started) return std::unexpected(started.error());
  return {};
}

void launch_pending_installer(const InstallerExit& exit) {
  // These two win over a user's quit: neither a shutdown nor a relaunch starts the installer.
  if (exit.shutting_down || exit.relaunching) return;
  const bool asked = install_on_exit().load();
  if (!exit.user_quit && !asked) return;
  auto state = lock_update_state();
  if (!state->pending) return;
  // A failed save does not stop the install.
  if (auto saved = save_json(update_attempt_path(), state->pending->release.version); !saved)
    log_line("update: could not keep install attempt: " + saved.error().message);
  if (exit.stop_guard) exit.stop_guard();
  if (auto started = start_installer(exit.temp, state->pending->installer, exit.before_start); !started) {
    log_line("update: installer not started: " + started.error());
    state->status = "error";
    state->error = "install failed";
  }
}

}  // namespace velmoth
