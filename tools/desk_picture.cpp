// Writes the picture of the simulated desktop (the scenario named by LARKSPAN_SCENARIO, else
// the embedded default) to a PNG file: desk_picture [out.png]
#include <cstdio>
#include <string>

#include "platform/standin/desk/picture.hpp"
#include "platform/window.hpp"

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "desk.png";
  (void)velmoth::platform::get_desktop_window();  // builds the session from its scenario
  auto written = velmoth::platform::desk::write_screen_png(out);
  if (!written) {
    std::fprintf(stderr, "desk_picture: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}
