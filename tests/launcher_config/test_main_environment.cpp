/*
 * Hands googletest a global environment during static initialization, before any test runs.
 */
#include "config_test_support.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const kFixedLanguage =
    ::testing::AddGlobalTestEnvironment(new olvex::launcher_config::testing::FixedLanguageEnvironment);
}  // namespace
