// toml++'s compiled part, once for the whole program: every other file includes the library's
// declarations only (TOML_HEADER_ONLY=0, set on the module, cmake/Dependencies.cmake).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
