# Every library comes from Debian's packages (deps/debian-packages.txt).
find_package(Threads REQUIRED)
# The launcher carries the C++ runtime inside itself (src/CMakeLists.txt); a C++ library it loads
# at start would bring the shared one back, and with it a second copy of the runtime. So the C++
# libraries are linked in as archives (Boost.URL, RE2), or compiled here (toml++, below). The C
# libraries stay shared.
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# GLib, GObject and GIO: their headers only (platform/glib_library.cpp loads them on first use).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# libsecret: its headers only (platform/secret_library.cpp loads it on first use).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(RE2 REQUIRED re2)
find_library(OLVEX_RE2_ARCHIVE NAMES libre2.a HINTS ${RE2_LIBRARY_DIRS} REQUIRED)
add_library(olvex_re2 STATIC IMPORTED)
set_target_properties(olvex_re2 PROPERTIES IMPORTED_LOCATION ${OLVEX_RE2_ARCHIVE}
                      INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIRS}" INTERFACE_LINK_LIBRARIES Threads::Threads)
# toml++ in its compiled form, built once in src/instance/toml_implementation.cpp instead of
# taken from the distribution's shared library.
pkg_check_modules(TOMLPLUSPLUS REQUIRED tomlplusplus)
add_library(olvex_toml INTERFACE)
target_include_directories(olvex_toml SYSTEM INTERFACE ${TOMLPLUSPLUS_INCLUDE_DIRS})
target_compile_definitions(olvex_toml INTERFACE TOML_HEADER_ONLY=0 TOML_SHARED_LIB=0)
# pugixml, for the news feeds (a C++ library: its archive, as above); c-ares, for the game
# servers' SRV records.
find_library(OLVEX_PUGIXML_ARCHIVE NAMES libpugixml.a REQUIRED)
find_path(OLVEX_PUGIXML_INCLUDE NAMES pugixml.hpp REQUIRED)
add_library(olvex_pugixml STATIC IMPORTED)
set_target_properties(olvex_pugixml PROPERTIES IMPORTED_LOCATION ${OLVEX_PUGIXML_ARCHIVE}
                      INTERFACE_INCLUDE_DIRECTORIES "${OLVEX_PUGIXML_INCLUDE}")
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET libcares)
