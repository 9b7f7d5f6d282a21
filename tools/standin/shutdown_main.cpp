// shutdown.exe of the stand-in machine: records the arguments it was started with and shuts
// nothing down. The logic lives in the platform library (platform/standin/system32.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standin/system32.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int code = velmoth::platform::standin::shutdown_main(args, out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
