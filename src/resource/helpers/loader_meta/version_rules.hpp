#pragma once
// How NeoForge version texts are matched, ordered and tied to a game version in the loader
// version lists. Three shapes:
//   legacy    [1.20.1-]MAJOR.MINOR.PATCH                                (the 1.20.1 builds)
//   release   G1.G2.G3[.G4][-(alpha|beta|rc)[.G6]][+(snapshot|pre|rc)-G8]
//   snapshot  0.GAMEVERSION.BUILD[-beta]   (GAMEVERSION: digits, then word characters)
// Digits are 0 to 9. Texts are compared byte for byte, never folded or trimmed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::resource::helpers::loader_meta {

struct LegacyMatch {
  std::string_view major, minor, patch;
};
struct ReleaseMatch {
  std::string_view g1, g2, g3;
  std::optional<std::string_view> g4;
  std::optional<std::string_view> pre_word;    // alpha, beta, rc
  std::optional<std::string_view> pre_number;  // group 6
  std::optional<std::string_view> tag_word;    // snapshot, pre, rc (after "+")
  std::optional<std::string_view> tag_number;  // group 8
};
struct SnapshotMatch {
  std::string_view game_version;  // group 1
  std::string_view build;         // group 2
  bool beta = false;              // group 3
};

std::optional<LegacyMatch> match_legacy(std::string_view text) noexcept;
std::optional<ReleaseMatch> match_release(std::string_view text) noexcept;
std::optional<SnapshotMatch> match_snapshot(std::string_view text) noexcept;

// A group as a signed 32-bit number, or the integer reader's message ("number too large to fit
// in target type").
utils::Result<std::int32_t, std::string> read_group(std::string_view digits);

// The game version a release-shaped NeoForge version is for, given the game version asked for
// and the first three numbers. For a game version beginning "1.": 1.{g1} when g2 is 0, else
// 1.{g1}.{g2} (20.4.80 is for 1.20.4, 21.0.3 for 1.21). Otherwise {g1}.{g2}, with .{g3} when g3
// is not 0, then "-tag-number" when the version carries "+tag-number".
std::string derived_game_version(std::string_view asked, const ReleaseMatch& match, std::int32_t g1, std::int32_t g2,
                                 std::int32_t g3);

// The ordering test of a stable sort of the mirror's NeoForge list, greatest first: true when
// `a` sorts before `b`. For the game version 1.20.1 a leading "1.20.1-" is set aside. The texts
// are cut at ".", "-" and "+" into numbers (anything that is not a signed 32-bit number counts
// as 0) and compared from the front; a longer list sorts first among equal prefixes.
class NeoForgeVersionOrder {
 public:
  explicit NeoForgeVersionOrder(std::string game_version) : game_version_(std::move(game_version)) {}
  bool operator()(std::string_view a, std::string_view b) const;

 private:
  std::string game_version_;
};

}  // namespace olvex::resource::helpers::loader_meta
