#pragma once
// Pre-signed storage addresses: the query of such an address carries its signature (and often
// the credential it was made with), so the address is a credential for as long as it is valid.
// A download marks its sources as such (DownloadParam::signed_address); logs, error texts,
// records and events then show them without their query.

#include <string>
#include <string_view>

#include "utils/url/url.hpp"

namespace olvex::tasks::net {

// The address as logs and error texts show it: without user name and password, and for a
// signed address without its query (and fragment) too.
std::string shown_address(const utils::url::Url& url, bool signed_address);

// The address cut before its query ("https://s.example/o?sig=1" gives "https://s.example/o").
utils::url::Url without_query(const utils::url::Url& url);

// The text with the query of every http or https address in it cut out: an address's query
// runs from its "?" to the first blank, closing parenthesis, quote or end of the text, which
// are what follow an address in the engine's texts and never stand raw in a normalised one.
std::string without_address_queries(std::string_view text);

}  // namespace olvex::tasks::net
