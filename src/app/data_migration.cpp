#include "app/data_migration.hpp"

#include <fmt/format.h>

#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/named_lock.hpp"
#include "core/notices.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

bool is_file(const std::string& path) {
  auto info = platform::file_info(path);
  return info && !info->is_folder;
}

// The copy and the renames, without the lock; the first failure is answered.
std::expected<void, std::string> take_over(const std::string& former, const std::string& fresh,
                                           std::uint64_t& copied) {
  const std::string staging = fresh + ".part";
  const std::string backup = fresh + ".old";
  (void)platform::remove_tree(staging);  // left by an earlier attempt that failed
  if (auto done = copy_tree(former, staging, copied, false); !done) return done;
  const bool fresh_exists = platform::is_folder(fresh);
  if (fresh_exists) {
    // The new folder's own files join those of the former one, which win.
    std::uint64_t kept = 0;
    if (auto done = copy_tree(fresh, staging, kept, true); !done) return done;
  }
  if (auto marked = platform::write_file(platform::join_path(staging, kMigratedMarker), ""); !marked)
    return std::unexpected(marked.error().message);
  if (fresh_exists) {
    (void)platform::remove_tree(backup);
    if (auto moved = platform::move_file(fresh, backup); !moved)
      return std::unexpected(moved.error().message);
  }
  if (auto moved = platform::move_file(staging, fresh); !moved) {
    if (fresh_exists) (void)platform::move_file(backup, fresh);
    return std::unexpected(moved.error().message);
  }
  if (fresh_exists) (void)platform::remove_tree(backup);
  return {};
}

}  // namespace

std::expected<void, std::string> copy_tree(std::string_view source, std::string_view target,
                                           std::uint64_t& copied, bool skip_existing) {
  if (auto made = platform::create_directories(target); !made) return std::unexpected(made.error().message);
  auto entries = platform::list_folder(source);
  if (!entries) return std::unexpected(entries.error().message);
  for (const auto& entry : *entries) {
    const std::string from = platform::join_path(source, entry.name);
    const std::string to = platform::join_path(target, entry.name);
    if (entry.is_folder && !entry.is_link) {
      if (auto done = copy_tree(from, to, copied, skip_existing); !done) return done;
      continue;
    }
    if (skip_existing && platform::path_exists(to)) continue;
    if (auto done = platform::copy_file(from, to, false); !done) return std::unexpected(done.error().message);
    ++copied;
  }
  return {};
}

MigrationResult migrate_data_folder(std::chrono::milliseconds lock_wait) {
  const std::string appdata = appdata_dir();
  const std::string former = platform::join_path(appdata, kFormerDataFolderName);
  const std::string fresh = platform::join_path(appdata, kDataFolderName);
  auto nothing_to_do = [&] {
    return !platform::is_folder(former) || is_file(platform::join_path(fresh, kMigratedMarker));
  };

  NamedMutexHold lock = acquire_named_mutex(kMigrationMutexName, lock_wait);
  MigrationResult result;
  if (nothing_to_do()) {
    result.outcome = MigrationOutcome::nothing;
  } else if (!lock.owned) {
    // Another start is copying or renaming these very folders: working beside it could rename
    // one folder from under the other. This run stays off them; the next start takes over.
    result.outcome = MigrationOutcome::locked_out;
  } else if (folder_is_set_up(fresh)) {
    // Set up by this program already: the former folder's data would only overwrite it. A
    // marker that cannot be written is written by the next start.
    (void)platform::write_file(platform::join_path(fresh, kMigratedMarker), "");
    result.outcome = MigrationOutcome::marked;
  } else if (auto done = take_over(former, fresh, result.copied); !done) {
    result.outcome = MigrationOutcome::failed;
    result.error = done.error();
  } else {
    result.outcome = MigrationOutcome::copied;
  }
  release_named_mutex(lock);

  switch (result.outcome) {
    case MigrationOutcome::copied:
      log_line(fmt::format("rename: copied {} files, the old folder is kept: from {} to {}", result.copied,
                           former, fresh));
      break;
    case MigrationOutcome::failed:
      log_line(fmt::format("rename: copy failed ({}), the next start tries again: from {}, this run uses {}",
                           result.error, former, data_folder()));
      persist_notice("migration", "");
      break;
    case MigrationOutcome::locked_out:
      log_line(fmt::format("rename: another start is migrating; this run uses {}", data_folder()));
      break;
    case MigrationOutcome::nothing:
    case MigrationOutcome::marked: break;
  }
  return result;
}

}  // namespace velmoth
