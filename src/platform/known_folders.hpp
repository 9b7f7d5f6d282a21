// SHGetKnownFolderPath: the user's and the machine's standard folders in Windows form.
// Stand-in: derived from the environment the platform set up (USERPROFILE, APPDATA,
// LOCALAPPDATA, ProgramFiles, ProgramFiles(x86) when set, SystemRoot) and the machine folder;
// the 32-bit folders exist only where ProgramFiles(x86) is set; the Applications folder is
// virtual and has no path, as on Windows.
#pragma once

#include <expected>
#include <string>

#include "platform/com.hpp"

namespace velmoth::platform {

enum class KnownFolder {
  Profile,
  RoamingAppData,
  LocalAppData,
  Desktop,
  Documents,
  Downloads,
  Pictures,
  Screenshots,
  Music,
  Videos,
  Programs,        // the user's Start-menu programs
  CommonPrograms,  // every user's Start-menu programs
  ProgramData,
  ProgramFiles,
  ProgramFilesX64,
  ProgramFilesX86,
  ProgramFilesCommonX64,
  ProgramFilesCommonX86,
  UserProgramFiles,  // the user's own programs (below the local application data)
  Windows,
  System,
  SystemX86,
  UserPinned,  // the pinned-taskbar folder's parent ("User Pinned")
  AppsFolder,  // virtual: no path
  SendTo,      // the user's Send To menu
};

std::expected<std::string, HResult> known_folder_path(KnownFolder folder);

}  // namespace velmoth::platform
