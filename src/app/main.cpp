// Process entry: the OS's thread naming, the environment in its Windows form and the program
// log first, the arguments as text, then the mode the arguments pick.
#include <string>
#include <vector>

#include "app/process_entry.hpp"
#include "base/panic.hpp"
#include "core/log.hpp"
#include "platform/env.hpp"
#include "platform/thread.hpp"

int main(int argc, char** argv) {
  velmoth::platform::install_thread_naming();
  velmoth::platform::init_environment();
  velmoth::install_program_log();
  const velmoth::Args args = velmoth::args_as_text(argc, argv);
  return velmoth::run_main([&] { return velmoth::process_main(args, velmoth::build_mode_handlers(args)); });
}
