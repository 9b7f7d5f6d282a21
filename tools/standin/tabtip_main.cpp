// TabTip.exe of the stand-in machine: the touch-keyboard program. It records that it ran, which
// brings the touch keyboard's host up, and shows nothing. The logic lives in the platform
// library (platform/standin/system32.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standin/system32.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string err;
  const int code = velmoth::platform::standin::tabtip_main(args, err);
  std::fputs(err.c_str(), stderr);
  return code;
}
