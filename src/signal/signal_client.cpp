#include "signal/signal_client.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "platform/named_pipe.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "signal/signal_request.hpp"
#include "signal/signal_server.hpp"

namespace velmoth {
namespace {

using platform::KernelHandle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBytes = 4096;

std::optional<std::string> canonical_lower(std::string_view path) {
  const auto final = platform::final_path_name(path);
  if (!final) return std::nullopt;
  return lower_case(*final);
}

// The server is this executable (same canonical image) running as this user (same SID).
bool server_proven(KernelHandle pipe, const std::string& own_exe) {
  platform::ProcessId server = 0;
  if (!platform::get_named_pipe_server_process_id(pipe, &server)) return false;
  const auto server_exe = platform::process_image_path(server);
  if (!server_exe) return false;
  const auto a = canonical_lower(*server_exe);
  const auto b = canonical_lower(own_exe);
  if (!a || !b || *a != *b) return false;
  const auto process =
      platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, server);
  if (!process) return false;
  const KernelHandle token = platform::open_process_token(&*process, platform::kTOKEN_QUERY);
  if (token == platform::kINVALID_HANDLE_VALUE) return false;
  const auto server_sid = token_user_sid(token);
  platform::close_token(token);
  const auto own_sid = current_user_sid();
  return server_sid && own_sid && *server_sid == *own_sid;
}

// The milliseconds left until `deadline`, below INFINITE: a wait is always bounded.
std::uint32_t ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, 0xFFFFFFFE));
}

// Opens the pipe as a Windows client does: while every instance is busy, it waits for one to come
// free and tries again, until `deadline`. Not running only when nobody serves the name; an
// instance that stays busy is no answer.
std::expected<KernelHandle, SendFailure> open_signal_pipe(const std::string& name,
                                                          Clock::time_point deadline) {
  for (;;) {
    const KernelHandle pipe = platform::open_pipe_client(name);
    if (pipe != platform::kINVALID_HANDLE_VALUE) return pipe;
    if (platform::pipe_last_error() != platform::kERROR_PIPE_BUSY)
      return std::unexpected(SendFailure::NotRunning);
    const std::uint32_t left = ms_until(deadline);
    if (left == 0) return std::unexpected(SendFailure::NoAnswer);
    if (!platform::wait_named_pipe(name, left) &&
        platform::pipe_last_error() == platform::kERROR_FILE_NOT_FOUND)
      return std::unexpected(SendFailure::NotRunning);
  }
}

// The one reply, read on the calling thread until `deadline`; none when the read fails, the time
// runs out or the bytes are no reply frame.
std::optional<Json> read_signal_reply(KernelHandle pipe, Clock::time_point deadline) {
  std::string buffer(kReplyBytes, '\0');
  std::uint32_t got = 0;
  if (!platform::read_file_within(pipe, buffer, &got, ms_until(deadline))) return std::nullopt;
  return read_reply_frame(std::string_view(buffer).substr(0, got));
}

}  // namespace

std::string new_ask_id() {
  return std::to_string(platform::current_process_id()) + "-" + std::to_string(now_ms());
}

std::expected<Json, SendFailure> signal_client_send(const Json& request, std::uint32_t wait_seconds) {
  const std::string own_exe = platform::own_exe_path();
  if (own_exe.empty()) return std::unexpected(SendFailure::NotRunning);
  // One time limit for the whole exchange: reaching a busy instance and its reply.
  const auto deadline = Clock::now() + std::chrono::seconds(wait_seconds);
  const std::string name = signal_pipe_name();
  const auto opened = open_signal_pipe(name, deadline);
  if (!opened) return std::unexpected(opened.error());
  const KernelHandle pipe = *opened;
  if (!server_proven(pipe, own_exe)) {
    platform::close_pipe_handle(pipe);
    return std::unexpected(SendFailure::NotRunning);
  }
  const std::string frame = encode_frame(dump_json(request));
  std::uint32_t written = 0;
  if (frame.size() > kMaxFrameBytes || !platform::write_file(pipe, frame, &written) ||
      written != frame.size()) {
    platform::close_pipe_handle(pipe);
    return std::unexpected(SendFailure::NoAnswer);
  }
  auto reply = read_signal_reply(pipe, deadline);
  platform::close_pipe_handle(pipe);
  if (!reply) return std::unexpected(SendFailure::NoAnswer);
  return std::move(*reply);
}

std::expected<Json, SendFailure> signal_forward(const Json& request) {
  return signal_client_send(request, 5);
}

}  // namespace velmoth
