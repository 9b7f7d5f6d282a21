/*
 * Turns a known-folder identifier into a Windows-form path, mostly by reading an environment
 * variable and joining a fixed subfolder to it. The variables are read again on each call, so a
 * changed environment shows at once. Only the program data folder has a fallback, inside the
 * machine folder, and the common programs folder is built on that result. The code here does not
 * check that the resulting folder exists.
 */
#include "platform/known_folders.hpp"

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {

// An unset variable and an empty one both give kE_FAIL; joining a subfolder to an empty base would
// give a path with no root. An empty `sub` returns the variable's value untouched.
std::expected<std::string, HResult> env_join(const char* var, std::string_view sub) {
  auto base = get_env(var);
  if (!base || base->empty()) return std::unexpected(kE_FAIL);
  return sub.empty() ? *base : join_path(*base, sub);
}

}  // namespace

std::expected<std::string, HResult> known_folder_path(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Profile: return env_join("USERPROFILE", "");
    case KnownFolder::RoamingAppData: return env_join("APPDATA", "");
    case KnownFolder::LocalAppData: return env_join("LOCALAPPDATA", "");
    case KnownFolder::Desktop: return env_join("USERPROFILE", "Desktop");
    case KnownFolder::Documents: return env_join("USERPROFILE", "Documents");
    case KnownFolder::Downloads: return env_join("USERPROFILE", "Downloads");
    case KnownFolder::Pictures: return env_join("USERPROFILE", "Pictures");
    case KnownFolder::Screenshots: return env_join("USERPROFILE", "Pictures\\Screenshots");
    case KnownFolder::Music: return env_join("USERPROFILE", "Music");
    case KnownFolder::Videos: return env_join("USERPROFILE", "Videos");
    case KnownFolder::Programs: return env_join("APPDATA", "Microsoft\\Windows\\Start Menu\\Programs");
    case KnownFolder::UserPinned:
      return env_join("APPDATA", "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned");
    case KnownFolder::ProgramData:
      // A missing variable is no error for this folder: the error is dropped and the path is
      // derived from the machine folder, converted from host form.
      if (auto v = env_join("ProgramData", ""); v) return v;
      return to_windows_path(machine_folder() + "/ProgramData");
    case KnownFolder::CommonPrograms: {
      // Asks this function again instead of reading the variable, so that the fallback for
      // ProgramData applies here too.
      auto data = known_folder_path(KnownFolder::ProgramData);
      if (!data) return data;
      return join_path(*data, "Microsoft\\Windows\\Start Menu\\Programs");
    }
    case KnownFolder::ProgramFiles:
    case KnownFolder::ProgramFilesX64: return env_join("ProgramFiles", "");
    case KnownFolder::ProgramFilesX86: return env_join("ProgramFiles(x86)", "");
    case KnownFolder::ProgramFilesCommonX64: return env_join("ProgramFiles", "Common Files");
    case KnownFolder::ProgramFilesCommonX86: return env_join("ProgramFiles(x86)", "Common Files");
    case KnownFolder::UserProgramFiles: return env_join("LOCALAPPDATA", "Programs");
    case KnownFolder::Windows: return env_join("SystemRoot", "");
    case KnownFolder::System: return env_join("SystemRoot", "System32");
    case KnownFolder::SystemX86: return env_join("SystemRoot", "SysWOW64");
    case KnownFolder::AppsFolder: return std::unexpected(kE_FAIL);
    case KnownFolder::SendTo: return env_join("APPDATA", "Microsoft\\Windows\\SendTo");
  }
  // Reached only by a value outside the cases above, for instance a number cast to KnownFolder.
  return std::unexpected(kE_INVALIDARG);
}

}  // namespace velmoth::platform
