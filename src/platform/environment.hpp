#pragma once
// Read access to environment variables, so that code which depends on them (folders, locale)
// can be given a fixed set in tests instead of the process's own.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nothing when it is not set (a variable set to "" answers "").
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's environment.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};
// One shared instance; the process environment has no state of its own.
const Environment& process_environment();

// A fixed set of variables.
class MapEnvironment final : public Environment {
 public:
  using Values = std::map<std::string, std::string, std::less<>>;

  MapEnvironment() = default;
  explicit MapEnvironment(Values values) : values_(std::move(values)) {}
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }

 private:
  Values values_;
};

}  // namespace olvex::platform
