// Process entry: the environment in its Windows form first, then the mode the arguments pick.
#include <string>
#include <vector>

#include "app/process_entry.hpp"
#include "base/panic.hpp"
#include "platform/env.hpp"

int main(int argc, char** argv) {
  velmoth::platform::init_environment();
  const velmoth::Args args(argv, argv + argc);
  return velmoth::run_main([&] { return velmoth::process_main(args, velmoth::build_mode_handlers(args)); });
}
