// Helper for the store crash test: saves one store 1,000 times in a row, each save a complete
// JSON value whose size changes from save to save, and says "saved" after the first one.
#include <cstdio>
#include <string>

#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"

int main() {
  const std::string path = velmoth::data_file("crash-test.json");
  for (int i = 0; i < 1000; ++i) {
    velmoth::Json value = {{"n", i},
                           {"pad", std::string(static_cast<std::size_t>(100 + (i * 37) % 4000), 'x')}};
    if (!velmoth::save_json(path, velmoth::dump_json(value))) return 1;
    if (i == 0) {
      std::fputs("saved\n", stdout);
      std::fflush(stdout);
    }
  }
  return 0;
}
