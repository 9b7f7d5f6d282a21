// Process entry.
#include "core/panic.hpp"

int main() {
  return velmoth::run_main([] { return 0; });
}
