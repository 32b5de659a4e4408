/*
 * Checks that a shared library is opened by its soname and that symbols are looked up in it by
 * name, with a null pointer for whatever is absent. The cases separate a missing symbol from a
 * missing library through available().
 */
#include "utils/lazy_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace olvex::utils {
namespace {

TEST(LazyLibraryTest, ResolvesWhatTheLibraryHasAndNothingElse) {
  struct Case {
    const char* soname;
    const char* symbol;
    bool library_found;
    bool symbol_found;
  };
  const std::vector<Case> cases = {
      {"libm.so.6", "cos", true, true},
      {"libm.so.6", "olvex_no_such_function", true, false},
      {"libolvex-no-such-library.so.1", "cos", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
    const LazyLibrary library(c.soname);
    EXPECT_EQ(library.symbol(c.symbol) != nullptr, c.symbol_found);
    EXPECT_EQ(library.available(), c.library_found);
    // A second lookup after a failed opening does not try again, and still finds nothing.
    EXPECT_EQ(library.symbol(c.symbol) != nullptr, c.symbol_found);
  }
}

TEST(LazyLibraryTest, AResolvedFunctionIsTheLibrarysOwn) {
  const LazyLibrary libm("libm.so.6");
  auto* cosine = libm.function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  // volatile keeps the compiler from working out std::cos at build time, so both sides are
  // computed at run time from the same input.
  volatile double angle = 0.5;
  EXPECT_DOUBLE_EQ(cosine(angle), std::cos(static_cast<double>(angle)));
}

}  // namespace
}  // namespace olvex::utils
