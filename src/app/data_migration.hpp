// Taking over the former install's data folder at start: Tovik (under APPDATA) is copied into
// a staging folder VelMoth.part together with whatever VelMoth already holds (Tovik's files
// win), marked with ".migrated" and renamed into place, the previous VelMoth kept as
// VelMoth.old until the rename has succeeded. Tovik itself is only ever read.
//
// Runs before anything asks for the data folder, so that the folder chosen at its first use
// (core/data_folder.hpp) is the migrated one. Two starts of the same sign-in are kept apart by
// the named mutex kMigrationMutexName; a start that cannot own it in time leaves the folders
// alone in this run (the data-folder choice keeps using Tovik until VelMoth is set up).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmoth {

inline constexpr std::string_view kMigrationMutexName = "Local\\VelMothMigrate";
inline constexpr std::chrono::milliseconds kMigrationLockWait{60'000};
inline constexpr std::string_view kMigratedMarker = ".migrated";

// Copies the folder tree `source` into `target` (created with its parents). Folders (not links
// to folders) are copied by recursion; everything else, links included, as a file to the child
// of the same name: with `skip_existing` a target that exists is left as it is, otherwise it is
// replaced and `copied` counts the file. The first failure (creating the target, listing a
// folder, copying an entry) stops the copy and is answered as its text.
std::expected<void, std::string> copy_tree(std::string_view source, std::string_view target,
                                           std::uint64_t& copied, bool skip_existing);

enum class MigrationOutcome {
  nothing,     // no former folder, or already taken over
  marked,      // the data folder was set up already: it only got the marker
  copied,      // the former folder was copied in
  failed,      // a step failed: logged, notice "migration" left for the pages
  locked_out,  // another start held the migration's mutex past the wait: logged, folders untouched
};

struct MigrationResult {
  MigrationOutcome outcome = MigrationOutcome::nothing;
  std::uint64_t copied = 0;  // files copied from the former folder
  std::string error;         // for failed
};

// The migration, with `lock_wait` for the named mutex. Logs the copy ("rename: copied ..."),
// a failure ("rename: copy failed ...", and persists the notice "migration") and a start that
// was locked out ("rename: another start is migrating; this run uses ..."); the last two ask
// for the data folder, which fixes its choice for this process.
MigrationResult migrate_data_folder(std::chrono::milliseconds lock_wait = kMigrationLockWait);

}  // namespace velmoth
