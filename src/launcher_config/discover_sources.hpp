#pragma once
// The news feeds of the discover pages ("discoverSourceEndpoints"): pairs of a feed address and
// an enabled flag, each written as a two-element JSON array.
//
// Reading the stored configuration (text or parsed value) never fails for the shape of this
// member: a value that is not an array gives an empty list, a bare string is an enabled feed,
// a [string, boolean] pair is taken as it is, and any other element is dropped with an error
// log line. A key-path update of the member is strict instead: it must be an array of
// [string, boolean] pairs, anything else is INVALID_TYPE.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"

namespace olvex::launcher_config {

// The feed's address and whether it is enabled.
using DiscoverSourceEndpoint = std::pair<std::string, bool>;

// The list as a type of its own, so that the configuration's lenient reading and the strict
// key-path update both come with it.
class DiscoverSourceList : public std::vector<DiscoverSourceEndpoint> {
 public:
  using std::vector<DiscoverSourceEndpoint>::vector;
  DiscoverSourceList() = default;
  explicit DiscoverSourceList(std::vector<DiscoverSourceEndpoint> entries)
      : std::vector<DiscoverSourceEndpoint>(std::move(entries)) {}
};
OLVEX_RECORD_DECLARE(DiscoverSourceList)

// The community's articles feed, enabled.
DiscoverSourceEndpoint default_discover_source();
DiscoverSourceList default_discover_sources();

// One element of a stored list: a string or a [string, boolean] pair gives an entry; anything
// else gives nothing and an error log line with the element in compact JSON.
std::optional<DiscoverSourceEndpoint> parse_discover_source_item(const json::Value& item);

// The lenient reading of the whole member.
DiscoverSourceList discover_source_endpoint_from_value(const json::Value& value);

}  // namespace olvex::launcher_config
