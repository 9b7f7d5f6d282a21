// Named pipes ("\\.\pipe\NAME") in message mode, as CreateNamedPipeW, ConnectNamedPipe,
// PeekNamedPipe, ReadFile, WriteFile, DisconnectNamedPipe, CreateFileW, WaitNamedPipeW and the
// client/server process-id queries give them; and a process token's user SID (TokenUser).
// Every call answers as the Windows call does: a handle or INVALID_HANDLE_VALUE, true or false,
// with the reason in pipe_last_error() (the calling thread's last error).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t kWAIT_TIMEOUT = 258;
inline constexpr std::uint32_t kERROR_SEM_TIMEOUT = 121;
inline constexpr std::uint32_t kERROR_PIPE_BUSY = 231;
inline constexpr std::uint32_t kERROR_NO_DATA = 232;
inline constexpr std::uint32_t kERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr std::uint32_t kERROR_PIPE_CONNECTED = 535;

inline constexpr std::uint32_t kPIPE_ACCESS_DUPLEX = 0x00000003;
inline constexpr std::uint32_t kFILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
inline constexpr std::uint32_t kPIPE_TYPE_MESSAGE = 0x00000004;
inline constexpr std::uint32_t kPIPE_READMODE_MESSAGE = 0x00000002;
inline constexpr std::uint32_t kPIPE_REJECT_REMOTE_CLIENTS = 0x00000008;
inline constexpr std::uint32_t kGENERIC_ALL = 0x10000000;
inline constexpr std::uint32_t kTOKEN_QUERY = 0x0008;

// A security descriptor with a protected DACL whose only entry allows GENERIC_ALL to one SID:
// only that user's processes can open the pipe.
struct PipeSecurity {
  std::vector<std::uint8_t> allowed_sid;
};

// CreateNamedPipeW with the open mode, pipe mode, instance limit, buffer sizes and default
// time-out. ERROR_ACCESS_DENIED when FILE_FLAG_FIRST_PIPE_INSTANCE is given and an instance of
// the name exists (in any process), or when another process serves the name; ERROR_PIPE_BUSY
// when `max_instances` instances exist.
KernelHandle create_named_pipe(std::string_view name, std::uint32_t open_mode, std::uint32_t pipe_mode,
                               std::uint32_t max_instances, std::uint32_t out_buffer, std::uint32_t in_buffer,
                               std::uint32_t default_timeout_ms, const PipeSecurity* security);
// Waits until a client connects to this instance. False with ERROR_PIPE_CONNECTED when one had
// connected already (that still counts as connected), or another error.
bool connect_named_pipe(KernelHandle pipe);
bool disconnect_named_pipe(KernelHandle pipe);
// The bytes of the next message waiting (0 when none yet). False when the other end has closed
// or the pipe is gone.
bool peek_named_pipe(KernelHandle pipe, std::uint32_t* available);
// One message into `buffer`, waiting for it. A longer message fills the buffer and answers false
// with ERROR_MORE_DATA (`read` = the buffer's size); ERROR_BROKEN_PIPE when the other end closed.
bool read_file(KernelHandle pipe, std::span<char> buffer, std::uint32_t* read);
// read_file waiting at most `timeout_ms` for the message, on the calling thread: ReadFile with
// an OVERLAPPED on a client handle, GetOverlappedResultEx with the time, and CancelIoEx (its end
// waited for) when the time runs out. False with WAIT_TIMEOUT then; the message, or the other
// end's closing, is answered as read_file answers it.
bool read_file_within(KernelHandle pipe, std::span<char> buffer, std::uint32_t* read,
                      std::uint32_t timeout_ms);
// One message.
bool write_file(KernelHandle pipe, std::string_view bytes, std::uint32_t* written);
bool get_named_pipe_client_process_id(KernelHandle pipe, ProcessId* pid);
bool get_named_pipe_server_process_id(KernelHandle pipe, ProcessId* pid);
// CreateFileW on a pipe name, for reading and writing, sharing everything, with the
// identification level of impersonation, for overlapped I/O (read_file and write_file still wait
// for theirs to end). ERROR_FILE_NOT_FOUND when nobody serves the name,
// ERROR_PIPE_BUSY when no instance is free, ERROR_ACCESS_DENIED for a peer of another user.
KernelHandle open_pipe_client(std::string_view name);
// WaitNamedPipeW: true when an instance is free or becomes free within the time (another client
// may still take it first); false at once with ERROR_FILE_NOT_FOUND when nobody serves the name,
// and with ERROR_SEM_TIMEOUT when the time runs out.
bool wait_named_pipe(std::string_view name, std::uint32_t timeout_ms);
void close_pipe_handle(KernelHandle handle);
std::uint32_t pipe_last_error();
// FormatMessageW's text for a Win32 error number followed by " (os error N)".
std::string system_error_text(std::uint32_t error);

// The token of a process opened with open_process_query (OpenProcessToken with `access`), or of
// this process (GetCurrentProcessToken when `process` is null). INVALID_HANDLE_VALUE on failure.
KernelHandle open_process_token(const ProcessQueryHandle* process, std::uint32_t access);
// GetTokenInformation(TokenUser): with an empty buffer it answers false and the size needed;
// then the TOKEN_USER bytes: the SID follows the first 16 bytes (the SID pointer and
// attributes). GetLengthSid on those bytes is sid_length.
bool get_token_user(KernelHandle token, std::span<std::uint8_t> buffer, std::uint32_t* needed);
std::uint32_t sid_length(std::span<const std::uint8_t> sid);
void close_token(KernelHandle token);

// GetFinalPathNameByHandleW on the file at a Windows-form path: the path with every link
// followed, or none when it cannot be opened.
std::optional<std::string> final_path_name(std::string_view path);

}  // namespace velmoth::platform
