#pragma once
// How a version file says to call the game: argument items for the game and for the Java
// virtual machine, each holding its texts and the rules that limit it. Every item is held in
// one shape whatever its form in the file (a plain string, an object, an array).

#include <string>
#include <vector>

#include "instance/version/rules.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"

namespace olvex::instance::version {

// The texts of one argument item. In a file either one string or an array of strings; written
// as an array, unless it was read from one string and still holds one text. The form is not
// part of the value: equality compares the texts.
class ArgumentValues : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;

  bool read_as_one_string = false;
};
OLVEX_JSON_DECLARE(ArgumentValues)

// One argument item. Read as a whole JSON value first, so that a key repeated inside an item
// (or inside one of its rules) keeps its last value instead of failing. Written as a plain
// string when it has no rules and at most one text ("" for none), as an object otherwise.
struct ArgumentsItemDefault {
  ArgumentValues value;
  RuleList rules;

  // The item a plain string in the file stands for.
  static ArgumentsItemDefault plain(std::string text);

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const ArgumentsItemDefault&, const ArgumentsItemDefault&) = default;
};
OLVEX_JSON_DECLARE(ArgumentsItemDefault)

struct LaunchArgumentTemplate {
  std::vector<ArgumentsItemDefault> game;
  std::vector<ArgumentsItemDefault> jvm;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LaunchArgumentTemplate&, const LaunchArgumentTemplate&) = default;
};
OLVEX_RECORD_DECLARE(LaunchArgumentTemplate)

}  // namespace olvex::instance::version
