// The browser extension's native-messaging host saving the largest picture it takes: 50 MB sent
// as 100 pieces of 512 KiB in base64, through a pipe as the browser writes them, from `begin` to
// the `saved` answer (the file written into the pictures folder, handed to the shelf). The
// running instance answers at once. Target: median <= 2 s.
#include "shelf/browser_host.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/base64.hpp"
#include "bench_home.hpp"
#include "platform/paths.hpp"

namespace {

std::string frame(const velmoth::Json& message) {
  const std::string body = message.dump();
  std::string out;
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + body;
}

// What the extension sends for one picture of `size` bytes (a PNG by its first bytes).
std::string picture_input(std::size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(size);
  for (std::size_t i = 8; i < size; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  std::string in =
      frame({{"t", "begin"}, {"size", size}, {"name", "big picture.png"}, {"mime", "image/png"}});
  constexpr std::size_t piece = velmoth::shelf::kHostMaxPiece;
  for (std::size_t i = 0, at = 0; at < size; ++i, at += piece)
    in += frame({{"t", "chunk"},
                 {"i", i},
                 {"data", velmoth::base64_encode(std::string_view(bytes).substr(at, piece))}});
  return in + frame({{"t", "end"}});
}

void BM_BrowserHostPicture50MB(benchmark::State& state) {
  velmoth::bench::BenchHome home("browser-host");
  const std::string input = picture_input(velmoth::shelf::kHostMaxPicture);
  const std::filesystem::path pictures = home.root / "machine" / "pictures";
  const std::string folder = velmoth::platform::to_windows_path(pictures.string());
  const velmoth::shelf::HostSignal instance = [](const velmoth::Json&) {
    return std::optional<velmoth::Json>(velmoth::Json{{"v", 1}, {"ok", true}});
  };
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::thread browser([&] {
      for (std::size_t at = 0; at < input.size();) {
        const ssize_t n = ::write(fds[1], input.data() + at, input.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fds[1]);
    });
    std::string answers;
    velmoth::shelf::HostIo io{[&](char* buf, std::size_t n) -> std::expected<std::size_t, std::string> {
                                const ssize_t got = ::read(fds[0], buf, n);
                                if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
                                return static_cast<std::size_t>(got);
                              },
                              [&](std::string_view bytes) {
                                answers += bytes;
                                return true;
                              },
                              {}};
    const int code = velmoth::shelf::browser_host_loop(io, folder, instance);
    browser.join();
    ::close(fds[0]);
    state.PauseTiming();
    if (code != 0 || answers.find(R"("t":"saved")") == std::string::npos)
      state.SkipWithError(("the picture was not saved: " + answers).c_str());
    std::filesystem::remove_all(pictures);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BrowserHostPicture50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
