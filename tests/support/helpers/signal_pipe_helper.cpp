// Another process at either end of a signal pipe, for the channel's tests:
//   send <pipe name> <frame file>    connects, sends the file's bytes as one message, prints the
//                                    reply's JSON (or "no reply") and ends; a raw client that is
//                                    a caller of its own
//   hold <pipe name> <frame file>    the same, but the test ends it while it waits
//   squat <pipe name> <marker file>  serves the name itself (a squatter); writes "ready" to the
//                                    marker once listening, and "got bytes" when a client sends any
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/env.hpp"
#include "platform/named_pipe.hpp"

using namespace velmoth::platform;

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void mark(const char* path, const std::string& text) { std::ofstream(path, std::ios::app) << text << "\n"; }

}  // namespace

int main(int argc, char** argv) {
  init_environment();
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "send" || mode == "hold") && argc >= 4) {
    const KernelHandle pipe = open_pipe_client(argv[2]);
    if (pipe == kINVALID_HANDLE_VALUE) {
      std::printf("not connected\n");
      return 2;
    }
    const std::string frame = read_all(argv[3]);
    if (!write_file(pipe, frame, nullptr)) {
      std::printf("not sent\n");
      return 2;
    }
    std::string reply(4096, '\0');
    std::uint32_t got = 0;
    if (!read_file(pipe, reply, &got) || got < 4) {
      std::printf("no reply\n");
      return 1;
    }
    std::printf("%s\n", reply.substr(4, got - 4).c_str());
    return 0;
  }
  if (mode == "squat" && argc >= 4) {
    const KernelHandle pipe =
        create_named_pipe(argv[2], kPIPE_ACCESS_DUPLEX | kFILE_FLAG_FIRST_PIPE_INSTANCE,
                          kPIPE_TYPE_MESSAGE | kPIPE_READMODE_MESSAGE, 17, 4096, 32768, 0, nullptr);
    if (pipe == kINVALID_HANDLE_VALUE) return 2;
    mark(argv[3], "ready");
    for (;;) {
      if (!connect_named_pipe(pipe) && pipe_last_error() != kERROR_PIPE_CONNECTED) return 1;
      std::string buffer(65536, '\0');
      std::uint32_t got = 0;
      if (read_file(pipe, buffer, &got) && got > 0) mark(argv[3], "got bytes");
      disconnect_named_pipe(pipe);
    }
  }
  return 64;
}
