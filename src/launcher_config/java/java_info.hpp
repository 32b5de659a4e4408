#pragma once
// JavaInfo: one installed Java runtime as the Java list holds it and the pages show it. It is
// only written, never read back (each refresh rebuilds the list): compact in command answers
// and in the launch record, pretty where a person reads it, the six keys always present in
// the order below.

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"

namespace olvex::launcher_config::java {

struct JavaInfo {
  // Kind and complete version joined by one space: "JDK 17.0.2", "JRE 1.8.0_401".
  std::string name;
  // The executable; the identity of the runtime.
  std::string exec_path;
  std::string vendor;
  // 0 when the version text gives none.
  std::int32_t major_version = 0;
  bool is_lts = false;
  // The path is, byte for byte, one of the configured extra Java paths.
  bool is_user_added = false;
  friend bool operator==(const JavaInfo&, const JavaInfo&) = default;
};
OLVEX_RECORD_DECLARE(JavaInfo)

inline constexpr std::string_view kUnknownVendor = "Unknown Vendor";

struct JavaMajor {
  std::int32_t major = 0;
  bool is_lts = false;
  friend bool operator==(const JavaMajor&, const JavaMajor&) = default;
};

// "1.8.0_401" gives 8 (the part after "1."), "17.0.2+8" gives 17, "25-ea" gives 0 (the part
// must be a whole signed 32-bit decimal), "" gives 0. LTS: 8, 11, 17, 21 and 25.
JavaMajor parse_java_major_version(std::string_view version);

}  // namespace olvex::launcher_config::java
