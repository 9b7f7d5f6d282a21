// cmd.exe of the stand-in machine: the version line the problem report asks for. The logic
// lives in the platform library (platform/standin/system32.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/standin/system32.hpp"

int main(int argc, char** argv) {
  velmoth::platform::init_environment();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int code = velmoth::platform::standin::cmd_main(args, out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
