#include "utils/url/url.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "utils/olvex_error.hpp"

namespace olvex::utils::url {
namespace {

struct ParseCase {
  const char* input;
  const char* text;  // nullptr: the parse must fail with `error`
  UrlError error = UrlError::EmptyHost;
};

TEST(UrlParse, NormalisesOrRejectsAsABrowserWould) {
  const ParseCase cases[] = {
      {"HTTP://Example.COM/a", "http://example.com/a"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"http://example.com:80", "http://example.com/"},
      {"http://example.com:8080/", "http://example.com:8080/"},
      {"https://example.com", "https://example.com/"},
      {"  https://example.com/a b \n", "https://example.com/a%20b"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/b", "https://example.com/b"},
      {"https://example.com/a/..", "https://example.com/"},
      {"https://example.com/../../x", "https://example.com/x"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https:example.com/p", "https://example.com/p"},
      {"https://u:p@example.com/", "https://u:p@example.com/"},
      {"https://example.com/?q=a b#frag ment", "https://example.com/?q=a%20b#frag%20ment"},
      {"https://example.com/?", "https://example.com/?"},
      {"https://example.com/p?x=1#", "https://example.com/p?x=1#"},
      {"https://example.com/%zz", "https://example.com/%25zz"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://[::1]:99/", "http://[::1]:99/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://exa%41mple.com/", "http://exaample.com/"},
      {"ftp://files.example/x", "ftp://files.example/x"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"", nullptr, UrlError::RelativeUrlWithoutBase},
      {"/just/a/path", nullptr, UrlError::RelativeUrlWithoutBase},
      {"example.com/x", nullptr, UrlError::RelativeUrlWithoutBase},
      {"https://", nullptr, UrlError::EmptyHost},
      {"https://user@/x", nullptr, UrlError::EmptyHost},
      {"https://example.com:99999/", nullptr, UrlError::InvalidPort},
      {"https://example.com:8a/", nullptr, UrlError::InvalidPort},
      {"http://1.2.3.256/", nullptr, UrlError::InvalidIpv4Address},
      {"http://1.2.3.4.5/", nullptr, UrlError::InvalidIpv4Address},
      {"http://[::1/", nullptr, UrlError::InvalidIpv6Address},
      {"http://[1:2:3]/", nullptr, UrlError::InvalidIpv6Address},
      {"http://exa mple.com/", nullptr, UrlError::InvalidDomainCharacter},
      {"http://exa%7Cmple.com/", nullptr, UrlError::InvalidDomainCharacter},
      {"http://b\xC3\xBC"
       "cher.example/",
       nullptr, UrlError::IdnaError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = Url::parse(c.input);
    if (c.text) {
      ASSERT_TRUE(parsed) << error_text(parsed.error());
      EXPECT_EQ(parsed->text(), c.text);
      // The normalised text parses to itself.
      auto again = Url::parse(parsed->text());
      ASSERT_TRUE(again);
      EXPECT_EQ(again->text(), parsed->text());
    } else {
      ASSERT_FALSE(parsed) << parsed->text();
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(UrlParse, ExposesItsParts) {
  auto url = Url::parse("https://user:secret@Files.Example:8443/a/b.jar?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->host(), "files.example");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->effective_port(), 8443);
  EXPECT_EQ(url->path(), "/a/b.jar");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->path_and_query(), "/a/b.jar?x=1");
  EXPECT_EQ(url->without_credentials().text(), "https://files.example:8443/a/b.jar?x=1#top");
  EXPECT_EQ(url->without_fragment().text(), "https://user:secret@files.example:8443/a/b.jar?x=1");

  auto plain = Url::parse("http://example.com/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->effective_port(), 80);
  EXPECT_FALSE(plain->query().has_value());
}

// Copies and assignments carry an address's rarer parts (credentials, query, fragment) with it,
// in both directions, and the address moved from answers as one without them.
TEST(UrlCopy, EveryCopyAndAssignmentHasTheWholeAddress) {
  const auto full = Url::parse("https://user:secret@files.example/a?x=1#top");
  const auto bare = Url::parse("https://files.example/b");
  ASSERT_TRUE(full && bare);
  auto expect_same = [](const Url& got, const Url& wanted, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.text(), wanted.text());
    EXPECT_EQ(got.username(), wanted.username());
    EXPECT_EQ(got.password(), wanted.password());
    EXPECT_EQ(got.query(), wanted.query());
    EXPECT_EQ(got.fragment(), wanted.fragment());
  };
  Url copied(*full);
  expect_same(copied, *full, "a copy of the full address");
  Url target = *bare;
  target = *full;
  expect_same(target, *full, "the full address assigned over a bare one");
  target = *bare;
  expect_same(target, *bare, "a bare address assigned over the full one");
  copied = copied;  // NOLINT: assigned to itself on purpose
  expect_same(copied, *full, "assigned to itself");
  Url moved(std::move(copied));
  expect_same(moved, *full, "the address moved into a new one");
  EXPECT_EQ(copied.username(), "");  // NOLINT: the moved-from address, read on purpose
  EXPECT_FALSE(copied.query().has_value());
  EXPECT_FALSE(copied.fragment().has_value());
  std::vector<Url> many(3, *full);
  many.insert(many.begin(), *bare);
  many.erase(many.begin() + 1);
  for (std::size_t i = 1; i < many.size(); ++i) expect_same(many[i], *full, "a copy in a vector that moved");
  // The original is untouched by all of it.
  EXPECT_EQ(full->password(), "secret");
  EXPECT_EQ(full->fragment(), "top");
}

struct JoinCase {
  const char* base;
  const char* reference;
  const char* text;
};

// The joined address has the expected text, and every part as parsing that text gives it.
void expect_join(const JoinCase& c) {
  SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
  auto base = Url::parse(c.base);
  ASSERT_TRUE(base);
  auto joined = base->join(c.reference);
  ASSERT_TRUE(joined) << error_text(joined.error());
  EXPECT_EQ(joined->text(), c.text);
  auto parsed = Url::parse(joined->text());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(joined->scheme(), parsed->scheme());
  EXPECT_EQ(joined->username(), parsed->username());
  EXPECT_EQ(joined->password(), parsed->password());
  EXPECT_EQ(joined->has_host(), parsed->has_host());
  EXPECT_EQ(joined->host(), parsed->host());
  EXPECT_EQ(joined->port(), parsed->port());
  EXPECT_EQ(joined->path(), parsed->path());
  EXPECT_EQ(joined->query(), parsed->query());
  EXPECT_EQ(joined->fragment(), parsed->fragment());
}

TEST(UrlJoin, ResolvesReferencesAsLocationHeadersNeedThem) {
  const JoinCase cases[] = {
      {"https://a.example/x/y/z", "/root", "https://a.example/root"},
      {"https://a.example/x/y/z", "sibling", "https://a.example/x/y/sibling"},
      {"https://a.example/x/y/z", "../up", "https://a.example/x/up"},
      {"https://a.example/x/y/z", "?q=1", "https://a.example/x/y/z?q=1"},
      {"https://a.example/x/y/z?old", "#f", "https://a.example/x/y/z?old#f"},
      {"https://a.example/x", "//b.example:81/p", "https://b.example:81/p"},
      {"https://a.example/x", "http://C.example/", "http://c.example/"},
      {"http://127.0.0.1:5000/a", "http://127.0.0.2:5001/b", "http://127.0.0.2:5001/b"},
      {"https://a.example/x/y", "https:other", "https://a.example/x/other"},
      {"https://a.example/x/y", "\\\\b.example\\p", "https://b.example/p"},
      {"https://a.example/x/y", "a b", "https://a.example/x/a%20b"},
      {"https://a.example/x/y", "ftp://f.example/file", "ftp://f.example/file"},
      {"https://a.example/dir/", "x:y/z", "x:y/z"},
      {"https://a.example/dir/", "./x:y", "https://a.example/dir/x:y"},
  };
  for (const auto& c : cases) expect_join(c);
}

TEST(UrlJoin, APlainPathBelowABaseIsWhatParsingTheMergedTextGives) {
  // Plain paths, and near-plain ones that must still be parsed (dot segments, empty segments,
  // escapes, characters to encode, a query or fragment, a scheme), on bases with credentials,
  // ports, queries, fragments and hosts of each kind.
  const JoinCase cases[] = {
      {"https://a.example/maven/", "net/fabricmc/x/1.0/x-1.0.jar", "https://a.example/maven/net/fabricmc/x/1.0/x-1.0.jar"},
      {"https://a.example", "A_b/c~d/e+f-1.jar", "https://a.example/A_b/c~d/e+f-1.jar"},
      {"https://U:P@A.example:8443/x/y?q#f", "lib/a.jar", "https://U:P@a.example:8443/x/lib/a.jar"},
      {"http://127.0.0.1:80/x/", "a", "http://127.0.0.1/x/a"},
      {"http://[::1]:5000/base/", "a/b", "http://[::1]:5000/base/a/b"},
      {"https://a.example/x/", "a/./b", "https://a.example/x/a/b"},
      {"https://a.example/x/", "a/../b", "https://a.example/x/b"},
      {"https://a.example/x/", "a/%2e%2e/b", "https://a.example/x/b"},
      {"https://a.example/x/", "a//b", "https://a.example/x/a//b"},
      {"https://a.example/x/", "a/", "https://a.example/x/a/"},
      {"https://a.example/x/", "a b/c", "https://a.example/x/a%20b/c"},
      {"https://a.example/x/", "a?b#c", "https://a.example/x/a?b#c"},
      {"https://a.example/x/", "..", "https://a.example/"},
      {"https://a.example/x/", "a\tb", "https://a.example/x/ab"},
      {"https://a.example/x/", "mailto:x", "mailto:x"},
  };
  for (const auto& c : cases) expect_join(c);
}

TEST(UrlExtended, IsWhatParsingTheTextWithTheSuffixGives) {
  // Suffixes taken without parsing again and the ones that still need it: bases with a query,
  // a fragment, a path that does not end a segment (where an escape or a dot segment could
  // form across the join), and suffixes that are not plain.
  const JoinCase cases[] = {
      {"https://m.example/maven/", "net/x/1.0/x-1.0.jar", "https://m.example/maven/net/x/1.0/x-1.0.jar"},
      {"https://U:P@M.example:8443/", "a/b.jar", "https://U:P@m.example:8443/a/b.jar"},
      {"https://m.example/maven", "net/x.jar", "https://m.example/mavennet/x.jar"},
      {"https://m.example/x/%2", "e/y", "https://m.example/x/%252e/y"},
      {"https://m.example/x/%2", "e", "https://m.example/x/%252e"},
      {"https://m.example/x/?q", "a", "https://m.example/x/?qa"},
      {"https://m.example/x/#f", "a", "https://m.example/x/#fa"},
      {"https://m.example/x/", "a/../b", "https://m.example/x/b"},
      {"https://m.example/x/", "a b?q#f", "https://m.example/x/a%20b?q#f"},
      {"https://m.example/x/", "a//b", "https://m.example/x/a//b"},
      {"https://m.example/x/", "/b", "https://m.example/x//b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base);
    auto extended = base->extended(c.reference);
    ASSERT_TRUE(extended) << error_text(extended.error());
    auto parsed = Url::parse(base->text() + c.reference);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(extended->text(), c.text);
    EXPECT_EQ(extended->text(), parsed->text());
    EXPECT_EQ(extended->host(), parsed->host());
    EXPECT_EQ(extended->port(), parsed->port());
    EXPECT_EQ(extended->username(), parsed->username());
    EXPECT_EQ(extended->path(), parsed->path());
    EXPECT_EQ(extended->query(), parsed->query());
    EXPECT_EQ(extended->fragment(), parsed->fragment());
  }
}

TEST(UrlJoin, FailsOnBadTargetsAndOpaqueBases) {
  auto base = Url::parse("https://a.example/x");
  ASSERT_TRUE(base);
  auto bad_port = base->join("//b.example:70000/");
  ASSERT_FALSE(bad_port);
  EXPECT_EQ(bad_port.error(), UrlError::InvalidPort);

  auto opaque = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  auto relative = opaque->join("other");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), UrlError::RelativeUrlWithCannotBeABaseBase);
  auto fragment = opaque->join("#f");
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->text(), "mailto:someone@example.com#f");
}

TEST(UrlCompare, SameHostMeansSameHostAndEffectivePort) {
  auto url = [](const char* text) { return Url::parse(text).value(); };
  EXPECT_TRUE(same_host_and_port(url("https://a.example/x"), url("https://A.example:443/y")));
  EXPECT_FALSE(same_host_and_port(url("https://a.example/"), url("http://a.example/")));
  EXPECT_FALSE(same_host_and_port(url("https://a.example/"), url("https://a.example:8443/")));
  EXPECT_FALSE(same_host_and_port(url("https://a.example/"), url("https://b.example/")));
  EXPECT_FALSE(same_host_and_port(url("http://127.0.0.1:1/"), url("http://127.0.0.2:1/")));
}

TEST(UrlHost, ReplacesTheHostAndChecksIt) {
  auto url = Url::parse("https://edge.example/files/1/2/a.jar?x#y").value();
  auto moved = url.with_host("Mirror.Example");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->text(), "https://mirror.example/files/1/2/a.jar?x#y");
  auto bad = url.with_host("bad host");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), UrlError::InvalidDomainCharacter);
  auto opaque = Url::parse("mailto:x@y").value();
  auto none = opaque.with_host("h");
  ASSERT_FALSE(none);
  EXPECT_EQ(olvex_message(none.error()), "a cannot-be-a-base URL doesn\u2019t have a host to set");
}

TEST(UrlRedact, StripsCredentialsEvenFromUnparsableText) {
  EXPECT_EQ(redact_credentials("https://user:pw@host.example/a?b"), "https://host.example/a?b");
  EXPECT_EQ(redact_credentials("https://host.example/a@b"), "https://host.example/a@b");
  EXPECT_EQ(redact_credentials("https://user:pw@host.example:99999/a"),
            "https://host.example:99999/a");
  EXPECT_EQ(redact_credentials("not a url"), "not a url");
}

TEST(UrlErrors, TextsConvertIntoTheCommandError) {
  const std::pair<UrlError, const char*> cases[] = {
      {UrlError::EmptyHost, "empty host"},
      {UrlError::IdnaError, "invalid international domain name"},
      {UrlError::InvalidPort, "invalid port number"},
      {UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {UrlError::InvalidDomainCharacter, "invalid domain character"},
      {UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
      {UrlError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {UrlError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(OlvexError(error).message, text);
  }
}

TEST(FormUrlencode, EncodesAValueForAQueryString) {
  EXPECT_EQ(form_urlencode("https://github.com/o/r/releases/download/v1/a b.zip"),
            "https%3A%2F%2Fgithub.com%2Fo%2Fr%2Freleases%2Fdownload%2Fv1%2Fa+b.zip");
  EXPECT_EQ(form_urlencode("*-._~!"), "*-._%7E%21");
  EXPECT_EQ(form_urlencode("\xC3\xA9"), "%C3%A9");
}

}  // namespace
}  // namespace olvex::utils::url
