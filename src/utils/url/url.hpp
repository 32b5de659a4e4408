#pragma once
// An absolute URL in its normalised form, as the launcher keeps every address it requests.
//
// Parsing follows the WHATWG URL Standard for the special schemes (http, https, ws, wss, ftp,
// file): the scheme and host are lower-cased, the scheme's default port is dropped, dot
// segments are removed, backslashes count as slashes and characters that may not appear raw
// are percent-encoded. Other schemes are kept nearly as written, so that a redirect to them can
// still be recognised and refused. The text form is what requests, logs and files see.
//
// This header stays free of Boost; the parser behind it lives in url.cpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"
#include "utils/url/url_error.hpp"

namespace olvex::utils::url {

class Url {
 public:
  // An empty placeholder (empty text, no host) for records that a reader fills in; never the
  // result of parsing.
  Url() = default;

  // Parses an absolute URL. A relative reference fails with RelativeUrlWithoutBase.
  static Result<Url, UrlError> parse(std::string_view text);

  // Resolves a reference (absolute or relative) against this URL, as a browser resolves a link
  // or a Location header.
  Result<Url, UrlError> join(std::string_view reference) const;

  // What parsing this URL's text followed by `suffix` gives (a path continued below a base, as
  // when one source's base takes another's place); a plain relative path is added to the path
  // without parsing the whole text again.
  Result<Url, UrlError> extended(std::string_view suffix) const;

  // The whole normalised text.
  const std::string& text() const noexcept { return href_; }

  const std::string& scheme() const noexcept { return scheme_; }
  // Percent-encoded as in the text form. This and the query's and fragment's references hold
  // until the address is next assigned or moved.
  const std::string& username() const noexcept { return rare_.get() ? rare_.get()->username : no_text(); }
  const std::string& password() const noexcept { return rare_.get() ? rare_.get()->password : no_text(); }
  bool has_credentials() const noexcept { return !username().empty() || !password().empty(); }
  bool has_host() const noexcept { return has_authority_; }
  // The host as serialised: lower-case name, dotted IPv4, or an IPv6 address in brackets.
  const std::string& host() const noexcept { return host_; }
  // The explicit port; none when the text gave none or gave the scheme's default.
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  // The explicit port, or else the scheme's default; none for a scheme without one.
  std::optional<std::uint16_t> effective_port() const noexcept;
  const std::string& path() const noexcept { return path_; }
  // Without the leading "?" or "#"; none when the text has no such part at all.
  const std::optional<std::string>& query() const noexcept { return rare_.get() ? rare_.get()->query : no_part(); }
  const std::optional<std::string>& fragment() const noexcept { return rare_.get() ? rare_.get()->fragment : no_part(); }
  // The path and query as they go on an HTTP request line.
  std::string path_and_query() const;

  // A copy without user name and password, for logs, error texts and Referer headers.
  Url without_credentials() const;
  Url without_fragment() const;
  // A copy with another host (a name or address, checked as in parsing); the port stays.
  Result<Url, UrlError> with_host(std::string_view host) const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  // The parts that most addresses lack (a download's source, held by the thousand in a group's
  // records, has none of them): kept apart, so that an address without them holds one pointer
  // instead of their room. A copy of the address copies them.
  struct RareParts {
    std::string username;
    std::string password;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  class Rare {
   public:
    Rare() = default;
    Rare(const Rare& other) : parts_(other.parts_ ? std::make_unique<RareParts>(*other.parts_) : nullptr) {}
    Rare& operator=(const Rare& other) {
      if (this != &other) parts_ = other.parts_ ? std::make_unique<RareParts>(*other.parts_) : nullptr;
      return *this;
    }
    Rare(Rare&&) noexcept = default;
    Rare& operator=(Rare&&) noexcept = default;
    const RareParts* get() const noexcept { return parts_.get(); }
    // The parts to change, made empty when there were none.
    RareParts& edit() {
      if (!parts_) parts_ = std::make_unique<RareParts>();
      return *parts_;
    }

   private:
    std::unique_ptr<RareParts> parts_;
  };
  static const std::string& no_text() noexcept;
  static const std::optional<std::string>& no_part() noexcept;

  void rebuild();
  friend class UrlBuilder;

  std::string href_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  Rare rare_;
  bool has_authority_ = false;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

// Whether two URLs name the same host on the same effective port.
bool same_host_and_port(const Url& a, const Url& b) noexcept;

// The text of a URL for a log line or an error text: user name and password removed. Text that
// does not parse is returned with anything that looks like "user:password@" after "//" cut out.
std::string redact_credentials(std::string_view text);

// A value in application/x-www-form-urlencoded form: letters, digits, "*", "-", "." and "_"
// stay, a space becomes "+", every other byte becomes "%" and two upper-case hex digits.
std::string form_urlencode(std::string_view value);

// Every "%" followed by two hex digits turned into its byte; anything else kept as written.
std::string decode_percent_escapes(std::string_view text);

}  // namespace olvex::utils::url
