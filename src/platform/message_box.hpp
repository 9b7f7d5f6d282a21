// MessageBoxW: a modal box with a text, a caption, buttons and an icon; answers the button.
//
// Stand-in: nobody clicks. The answer is the next one a test scripted (in this process, or in
// the machine folder's "message-box-answers" file, one number a line, for another process);
// without a script the box takes its default button. Every box is logged to standard error
// and recorded (in this process and as a JSON line in the machine folder's "message-boxes.log").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmoth::platform {

inline constexpr std::uint32_t kMB_OK = 0x0;
inline constexpr std::uint32_t kMB_OKCANCEL = 0x1;
inline constexpr std::uint32_t kMB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t kMB_YESNO = 0x4;
inline constexpr std::uint32_t kMB_ICONERROR = 0x10;
inline constexpr std::uint32_t kMB_ICONWARNING = 0x30;
inline constexpr std::uint32_t kMB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t kMB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t kMB_DEFBUTTON3 = 0x200;

inline constexpr int kIDOK = 1;
inline constexpr int kIDCANCEL = 2;
inline constexpr int kIDYES = 6;
inline constexpr int kIDNO = 7;

// MessageBoxW(owner, text, caption, type).
int message_box(std::int64_t owner, const std::string& text, const std::string& caption, std::uint32_t type);

}  // namespace velmoth::platform
