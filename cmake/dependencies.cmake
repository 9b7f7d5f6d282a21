# Native dependencies, all from Debian's packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_path(DATE_INCLUDE_DIR date/tz.h REQUIRED)

add_library(velmoth_deps INTERFACE)
target_include_directories(velmoth_deps INTERFACE ${ASIO_INCLUDE_DIR} ${DATE_INCLUDE_DIR})
target_compile_definitions(velmoth_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# This asio looks for clang's coroutines only in <experimental/coroutine>, which clang 19 with
# GCC 12's library no longer has; both compilers take the standard <coroutine>.
target_compile_definitions(velmoth_deps INTERFACE $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1>)
target_link_libraries(velmoth_deps INTERFACE
  Threads::Threads nlohmann_json::nlohmann_json fmt::fmt PNG::PNG JPEG::JPEG ZLIB::ZLIB CURL::libcurl ICU::uc ICU::i18n
  PkgConfig::BROTLI PkgConfig::SODIUM)

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
