// The Java requirement of a game version and the choice from the Java list, as tables.

#include "launch/java/java_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"

namespace olvex::launch::java {
namespace {

// Game version ids oldest first; an id it lacks counts as newer than all of them, as the
// launcher's lists treat an id they do not hold.
class ListedOrder final : public GameVersionOrder {
 public:
  explicit ListedOrder(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  // The ids are taken by value so that they live in the coroutine's own frame and outlast
  // temporaries passed by the caller. Each call also records its refresh flag, which lets a test
  // see both how often and in what manner the order was asked.
  boost::asio::awaitable<std::strong_ordering> compare(std::string a, std::string b, bool may_refresh) override {
    refresh_flags.push_back(may_refresh);
    const auto pa = std::find(ids_.begin(), ids_.end(), a);
    const auto pb = std::find(ids_.begin(), ids_.end(), b);
    // Both ids are known, so their positions decide: "1.20.4" at index 10 against "1.17.1" at
    // index 6 gives greater.
    if (pa != ids_.end() && pb != ids_.end()) co_return (pa - ids_.begin()) <=> (pb - ids_.begin());
    // Only the first id is known, so the unknown second one is the newer: "1.20.4" against
    // "unheard-of" gives less.
    if (pa != ids_.end()) co_return std::strong_ordering::less;
    if (pb != ids_.end()) co_return std::strong_ordering::greater;
    // Two unknown ids compare equal even when their texts differ.
    co_return std::strong_ordering::equal;
  }
  // One entry for each comparison, in call order; empty means that no version was compared at all.
  std::vector<bool> refresh_flags;

 private:
  std::vector<std::string> ids_;
};

// The list holds neighbours on both sides of a threshold, such as "24w13a" and "24w14a", so that a
// limit shifted by one entry changes a result. Its order is the only source of age here, so a new
// id has to go in at its right place.
ListedOrder game_versions() {
  return ListedOrder({"1.6.4", "17w06a", "17w13a", "1.12.2", "21w18a", "21w19a", "1.17.1", "1.18-pre1", "1.18-pre2",
                      "1.18.2", "1.20.4", "24w13a", "24w14a", "1.21.4", "26.1-snapshot-1", "26.2"});
}

// Runs a coroutine to its end on the calling thread. The value() here unwraps only the outcome of
// block_on; when T is itself a result, as for a Java selection, its error is still inside what the
// caller gets.
template <class T>
T run(boost::asio::awaitable<T> body) {
  // Being static in a template, this runtime is created once for each T and then reused by later
  // calls with that type.
  static const std::unique_ptr<runtime::Runtime> runtime = runtime::Runtime::create({.workers = 1}).value();
  return runtime->block_on(std::move(body)).value();
}

instance::Instance instance_of(std::string version, std::string name = "inst",
                               std::optional<std::string> modpack_version = std::nullopt) {
  instance::Instance instance;
  instance.name = std::move(name);
  instance.version = std::move(version);
  instance.modpack_version = std::move(modpack_version);
  return instance;
}

// Without a name the runtime is called after its major, so 21 gives "JDK 21". Tests that depend on
// the order of names pass their own.
JavaInfo runtime_of(std::int32_t major, std::string path, std::string name = "") {
  JavaInfo info;
  info.major_version = major;
  info.exec_path = std::move(path);
  info.name = name.empty() ? "JDK " + std::to_string(major) : std::move(name);
  return info;
}

// The default settings leave automatic selection on, which the rows built with this rely on.
launcher_config::GameConfig automatic() { return launcher_config::GameConfig{}; }
// Turns automatic selection off and names one executable; an empty path is allowed and stands for
// a choice by hand that names nothing.
launcher_config::GameConfig by_hand(std::string path) {
  launcher_config::GameConfig settings;
  settings.game_java.auto_select = false;
  settings.game_java.exec_path = std::move(path);
  return settings;
}

// The requirement is the larger of the version file's major and the one worked out from the
// version's age, with 25 as the floor for certain modpacks.
TEST(JavaRequirementTest, ThresholdsModpackRuleAndTheVersionsOwnMajor) {
  struct Case {
    std::string version;
    std::int32_t version_major;
    std::string name;
    std::optional<std::string> modpack_version;
    std::int32_t required;
  };
  // Most thresholds are tested as pairs: "17w06a" needs 0 and "17w13a" 8, "21w18a" 8 and "21w19a"
  // 16. For "1.20.4" the age gives 17, which a file major of 21 raises to 21. The modpack names
  // are looked for anywhere in the instance name or modpack version, in either letter case;
  // "gt-new-horizons" with hyphens does not match and stays at 8, while a file major of 26 still
  // beats the modpack's 25.
  const Case cases[] = {
      {"1.20.4", 0, "inst", {}, 17},
      {"1.20.4", 21, "inst", {}, 21},
      {"1.12.2", 0, "inst", {}, 8},
      {"1.6.4", 0, "inst", {}, 0},
      {"17w06a", 0, "inst", {}, 0},
      {"17w13a", 0, "inst", {}, 8},
      {"24w14a", 0, "inst", {}, 21},
      {"24w13a", 0, "inst", {}, 17},
      {"21w19a", 0, "inst", {}, 16},
      {"21w18a", 0, "inst", {}, 8},
      {"1.18-pre2", 0, "inst", {}, 17},
      {"1.18-pre1", 0, "inst", {}, 16},
      {"26.2", 0, "inst", {}, 25},
      {"unheard-of", 0, "inst", {}, 25},
      // The version's own major wins only when larger; a negative one never does.
      {"1.21.4", 17, "inst", {}, 21},
      {"1.21.4", -3, "inst", {}, 21},
      {"1.12.2", 0, "GT New Horizons 2.7", {}, 25},
      {"1.7.10", 0, "gt new HORIZONS", {}, 25},
      {"1.12.2", 0, "pack", std::string("GTNH-2.6.1"), 25},
      {"1.12.2", 0, "pack", std::string("Mechanomania 3"), 25},
      {"1.12.2", 0, "我的航空包", {}, 25},
      {"1.12.2", 26, "gtnh", {}, 26},
      {"1.12.2", 0, "ÅNGSTRÖM GTNH Ψ", {}, 25},
      {"1.12.2", 0, "gt-new-horizons", {}, 8},
  };
  for (const Case& c : cases) {
    // A new order for each row, so that the flags counted below belong to this requirement alone.
    ListedOrder order = game_versions();
    const instance::Instance target = instance_of(c.version, c.name, c.modpack_version);
    EXPECT_EQ(run(java_requirement_for_version(order, target, c.version_major)), c.required)
        << c.version << " " << c.name;
    // Only the first comparison may refresh the lists.
    ASSERT_FALSE(order.refresh_flags.empty());
    // The first flag is true and the count of true flags is exactly one, which together leave
    // every later comparison without a refresh. This holds for the modpack rows too, so versions
    // are compared there as well.
    EXPECT_TRUE(order.refresh_flags.front());
    EXPECT_EQ(std::count(order.refresh_flags.begin(), order.refresh_flags.end(), true), 1);
  }
}

TEST(JavaSelectionTest, TheRuntimeChosenForARequirementOrByHand) {
  struct Case {
    std::string name;
    std::string version;  // requirement through the thresholds
    std::int32_t version_major;
    launcher_config::GameConfig settings;
    JavaList list;
    std::string chosen;  // exec path, or the error text
  };
  // With a requirement of 17, the list 21, 17, 8 gives 17 although 21 comes first, and 23, 21
  // gives 21 as the nearest above. A major below the requirement is never taken automatically, so
  // -1 loses to 8 when 0 is required. A choice by hand skips that check: "/j8" is accepted for
  // "1.20.4".
  const Case cases[] = {
      {"exact match first", "1.20.4", 0, automatic(),
       {runtime_of(21, "/j21"), runtime_of(17, "/j17"), runtime_of(8, "/j8")}, "/j17"},
      {"lowest above", "1.20.4", 0, automatic(), {runtime_of(23, "/j23"), runtime_of(21, "/j21")}, "/j21"},
      {"equal majors above keep list order", "1.20.4", 0, automatic(),
       {runtime_of(23, "/j23"), runtime_of(21, "/a21"), runtime_of(21, "/b21")}, "/a21"},
      {"nothing new enough", "1.20.4", 0, automatic(), {runtime_of(11, "/j11"), runtime_of(8, "/j8")},
       "NO_SUITABLE_JAVA"},
      {"empty list", "1.20.4", 0, automatic(), {}, "NO_SUITABLE_JAVA"},
      // An old version without javaVersion requires 0: an unreadable major matches it exactly.
      {"requirement 0 takes major 0", "1.6.4", 0, automatic(),
       {runtime_of(17, "/j17"), runtime_of(8, "/j8"), runtime_of(0, "/odd")}, "/odd"},
      {"requirement 0 otherwise the lowest above", "1.6.4", 0, automatic(),
       {runtime_of(17, "/j17"), runtime_of(8, "/j8"), runtime_of(-1, "/neg")}, "/j8"},
      {"by hand whatever its major", "1.20.4", 0, by_hand("/j8"), {runtime_of(17, "/j17"), runtime_of(8, "/j8")},
       "/j8"},
      {"by hand, gone", "1.20.4", 0, by_hand("/gone"), {runtime_of(17, "/j17")}, "SELECTED_JAVA_UNAVAILABLE"},
      {"by hand, empty path", "1.20.4", 0, by_hand(""), {runtime_of(17, "/j17")}, "SELECTED_JAVA_UNAVAILABLE"},
  };
  for (const Case& c : cases) {
    ListedOrder order = game_versions();
    auto chosen = run(select_java_for_version(order, c.settings, c.list, instance_of(c.version), c.version_major));
    // One column serves both outcomes: the expected paths start with a slash and the error texts
    // do not, so neither can pass for the other.
    EXPECT_EQ(chosen ? chosen->exec_path : chosen.error().message, c.chosen) << c.name;
    // By hand, no requirement is worked out.
    if (!c.settings.game_java.auto_select) {
      EXPECT_TRUE(order.refresh_flags.empty()) << c.name;
    }
  }
}

// Here the accepted majors are given by the caller, so no version order is passed and the call
// needs no runtime.
TEST(JavaSelectionTest, AComponentProfilesAcceptedMajorsDecide) {
  // The order is a preference: 21 is tried before 17, wherever the two stand in the Java list.
  const std::vector<std::int32_t> prefer_21{21, 17};
  struct Case {
    std::string name;
    std::string instance_name;
    std::vector<std::int32_t> accepted;
    launcher_config::GameConfig settings;
    JavaList list;
    std::string chosen;
  };
  // Within one major the greater name wins by bytes, not by version: "JDK 21.0.9" beats "JDK
  // 21.0.10" because '9' is above '1', and "JRE" beats "JDK" because 'R' is above 'D'. Equal names
  // fall back to the smaller path. A choice by hand is first looked up by path and only then
  // checked against the majors, so "/gone" reports an unavailable Java, not an incompatible one.
  // The messages list the majors in the order given, or just 25 under the modpack rule.
  const Case cases[] = {
      {"first accepted major", "pack", prefer_21, automatic(), {runtime_of(17, "/j17"), runtime_of(21, "/j21")}, "/j21"},
      {"byte-wise greater name", "pack", {21}, automatic(),
       {runtime_of(21, "/a", "JDK 21.0.10"), runtime_of(21, "/b", "JDK 21.0.9")}, "/b"},
      {"a JRE before a JDK", "pack", {21}, automatic(),
       {runtime_of(21, "/jdk", "JDK 21.0.2"), runtime_of(21, "/jre", "JRE 21.0.2")}, "/jre"},
      {"same name, smaller path", "pack", {21}, automatic(),
       {runtime_of(21, "/z", "JDK 21"), runtime_of(21, "/y", "JDK 21")}, "/y"},
      {"none accepted", "pack", {17, 21}, automatic(), {runtime_of(8, "/j8")},
       "No compatible Java installed; this instance requires one of [17, 21]. Install or add a compatible runtime "
       "in Java settings."},
      {"empty list", "pack", {17}, automatic(), {},
       "No compatible Java installed; this instance requires one of [17]. Install or add a compatible runtime in "
       "Java settings."},
      {"modpack rule replaces the majors", "GTNH", prefer_21, automatic(),
       {runtime_of(21, "/j21"), runtime_of(25, "/j25")}, "/j25"},
      {"modpack rule, none", "GTNH", prefer_21, automatic(), {runtime_of(21, "/j21")},
       "No compatible Java installed; this instance requires one of [25]. Install or add a compatible runtime in "
       "Java settings."},
      {"by hand, accepted", "pack", prefer_21, by_hand("/j17"), {runtime_of(21, "/j21"), runtime_of(17, "/j17")},
       "/j17"},
      {"by hand, not accepted", "pack", prefer_21, by_hand("/j8"), {runtime_of(8, "/j8")},
       "Selected Java 8 is incompatible; this instance requires one of [21, 17]. Select a compatible Java or enable "
       "automatic selection."},
      {"by hand, gone", "pack", prefer_21, by_hand("/gone"), {runtime_of(21, "/j21")}, "SELECTED_JAVA_UNAVAILABLE"},
  };
  for (const Case& c : cases) {
    auto chosen = select_java_by_component_profile(c.settings, c.list, instance_of("1.20.1", c.instance_name), c.accepted);
    EXPECT_EQ(chosen ? chosen->exec_path : chosen.error().message, c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace olvex::launch::java
