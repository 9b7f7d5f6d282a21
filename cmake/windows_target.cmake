# What the Windows build compiles against, shared by the mingw-w64 toolchain file and the check
# that the layers above the platform compile for Windows (cmake/parts/windows_check.cmake).
#   Windows 10 2004 (NTDDI_WIN10_VB) and later: CreatePseudoConsole and the other calls the
#   backend makes are declared from there on.
#   WIN32_LEAN_AND_MEAN, NOMINMAX: windows.h without the old COM, RPC and Winsock 1 headers and
#   without the min and max macros, which the standard library's names would meet.
#   UNICODE: the W form of every call is the plain name.
set(VELMOTH_WINDOWS_DEFINITIONS
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000008
  WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# -mbig-obj: a file with many templates outgrows the 32,767 sections of a plain COFF object.
set(VELMOTH_WINDOWS_COMPILE_OPTIONS -Wa,-mbig-obj)

# The third-party headers the layers above the platform include, as Debian's packages install
# them. Only these entries of the host's include folder are shown to the cross compiler (through
# a folder of links), never the whole folder: its other headers are the host's C library's.
#   header-only: nlohmann-json, fmt (header-only mode), asio, date
#   compiled libraries, their headers only: libsodium, ICU, libpng, brotli
set(VELMOTH_WINDOWS_HEADER_ONLY nlohmann fmt asio asio.hpp date)
set(VELMOTH_WINDOWS_LIBRARY_HEADERS sodium.h sodium unicode png.h pngconf.h pnglibconf.h brotli)
set(VELMOTH_WINDOWS_HEADER_DEFINITIONS FMT_HEADER_ONLY)
