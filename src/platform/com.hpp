// COM apartments and result codes, in the shape of the calls the system makes. There is no COM
// on the stand-in: a thread's apartment is recorded so that objects that need one (shell links)
// refuse to be created on a thread that never initialised it, as CoCreateInstance does.
#pragma once

#include <cstdint>
#include <optional>

namespace velmoth::platform {

using HResult = std::int32_t;

inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005);
inline constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057);
inline constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
inline constexpr HResult kCO_E_NOTINITIALIZED = static_cast<HResult>(0x800401F0);
inline constexpr HResult kRPC_E_CHANGED_MODE = static_cast<HResult>(0x80010106);
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND and ERROR_ACCESS_DENIED.
inline constexpr HResult kHRESULT_FILE_NOT_FOUND = static_cast<HResult>(0x80070002);
inline constexpr HResult kHRESULT_ACCESS_DENIED = static_cast<HResult>(0x80070005);

inline constexpr bool succeeded(HResult hr) { return hr >= 0; }

inline constexpr std::uint32_t kCOINIT_MULTITHREADED = 0x0;
inline constexpr std::uint32_t kCOINIT_APARTMENTTHREADED = 0x2;

// CoInitializeEx: S_OK the first time on a thread, S_FALSE again with the same apartment,
// RPC_E_CHANGED_MODE with the other one.
HResult co_initialize_ex(std::uint32_t coinit);

// CoUninitialize: balances one successful co_initialize_ex; the last one leaves the thread
// without an apartment.
void co_uninitialize();

// The calling thread's apartment (a COINIT_ value), none before co_initialize_ex.
std::optional<std::uint32_t> com_apartment();

}  // namespace velmoth::platform
