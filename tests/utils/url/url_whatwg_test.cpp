// The URL layer against the reference behaviour of the WHATWG URL Standard: Node's built-in
// `URL` parses the same corpus (tests/data/url/corpus.jsonl, made by make_corpus.py there), and
// every input must give the same text, or fail in both, unless it falls under one of the
// layer's documented limits below.

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_data.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::utils::url {
namespace {

// The layer's documented limits; each is a rule that says how an input may differ.
//
// 1. Host names outside ASCII are refused: the layer does no IDNA mapping. In an ASCII corpus
//    they come percent-encoded ("http://%C3%BC.example/"); where the reference gives a
//    punycode host ("xn--") the layer fails with IdnaError.
// 2. Every text the layer writes is also an RFC 3986 URI, so that references can be resolved
//    against it. Characters that the standard leaves raw but RFC 3986 forbids are
//    percent-encoded: "|", "^", "[", "]", "{", "}", "`", "\" (and """, "<", ">") in a path of
//    segments, a query or a fragment, "#" in a fragment, and a "%" that starts no escape,
//    anywhere. An opaque path keeps the rest as the standard does.
// 3. For the same reason a host name holding """, "`", "{" or "}" is refused
//    (InvalidDomainCharacter), where the standard takes it.
// 4. Labels in punycode ("xn--") are taken as written; the reference decodes and checks them
//    and refuses the ones that do not decode to a valid name.
//
// Where the reference itself departs from the standard, the input is listed with the reason
// and the layer keeps the standard's answer.
struct ReferenceDeviation {
  std::string_view input;
  std::string_view standard;  // the standard's text, which the layer gives
};
constexpr ReferenceDeviation kReferenceDeviations[] = {
    // Node keeps the dot segments of a path once a segment that starts with "." holds ":".
    {"Sc:/a/.:/a/../b", "sc:/a/.:/b"},
    {"https:/c://.c://../b", "https://c//.c:/b"},
};

constexpr std::string_view kEncodedBeyondTheStandard = "|^[]{}`\"<>\\";
constexpr std::string_view kHostCharactersRefused = "\"`{}";

bool reference_host_needs_idna(std::string_view href) {
  const std::size_t start = href.find("//");
  if (start == std::string_view::npos) return false;
  const std::size_t end = href.find_first_of("/?#", start + 2);
  const std::string_view authority = href.substr(start + 2, end == std::string_view::npos ? end : end - start - 2);
  return authority.find("xn--") != std::string_view::npos;
}

bool has_punycode_label(std::string_view host) {
  return host.starts_with("xn--") || host.find(".xn--") != std::string_view::npos;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The reference's text with limit 2 applied.
std::string as_the_layer_writes(std::string_view href) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto escape = [](std::string& out, char c) {
    out.push_back('%');
    out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
  };
  const std::size_t colon = href.find(':');
  std::string out(href.substr(0, colon + 1));
  std::string_view rest = href.substr(colon + 1);
  const bool has_host = rest.starts_with("//");
  const std::size_t path_start = has_host ? std::min(rest.find_first_of("/?#", 2), rest.size()) : 0;
  const std::size_t query_start = std::min(rest.find_first_of("?#", path_start), rest.size());
  const std::size_t fragment_start = std::min(rest.find('#', path_start), rest.size());
  const bool opaque_path = !has_host && !rest.substr(0, query_start).starts_with("/");
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool in_path = i >= path_start && i < query_start;
    const bool in_fragment = i > fragment_start;
    const bool beyond = kEncodedBeyondTheStandard.find(c) != std::string_view::npos;
    if (c == '%' && !(i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2]))) {
      out += "%25";
    } else if (i >= path_start && beyond && !(in_path && opaque_path)) {
      escape(out, c);
    } else if (in_fragment && c == '#') {
      escape(out, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool reference_host_has_refused_characters(std::string_view href) {
  const std::size_t start = href.find("//");
  if (start == std::string_view::npos) return false;
  const std::size_t end = href.find_first_of("/?#", start + 2);
  std::string_view authority = href.substr(start + 2, end == std::string_view::npos ? end : end - start - 2);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.find_first_of(kHostCharactersRefused) != std::string_view::npos;
}

std::optional<std::string> run_node(const std::string& script, const std::string& corpus) {
  const std::string command = "node '" + script + "' '" + corpus + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 65536> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Runs the reference over a corpus and compares each of its answers with `ours` (the layer's
// answer for the line's JSON value); answers the differences, each as one readable line.
template <class Ours>
std::vector<std::string> differences_from_reference(const std::string& corpus_name, std::size_t minimum, Ours ours_for) {
  const std::string corpus = test::data_path("url/" + corpus_name).string();
  const auto reference = run_node(test::data_path("url/whatwg_parse.js").string(), corpus);
  EXPECT_TRUE(reference) << "node (Debian's nodejs, in deps/debian-packages.txt) must be installed";
  if (!reference) return {"no reference"};
  const std::vector<std::string> inputs = lines_of(test::read_data_file("url/" + corpus_name));
  const std::vector<std::string> answers = lines_of(*reference);
  EXPECT_GE(inputs.size(), minimum);
  EXPECT_EQ(inputs.size(), answers.size());

  std::size_t compared = 0;
  std::vector<std::string> differences;
  for (std::size_t i = 0; i < inputs.size() && i < answers.size(); ++i) {
    const json::Value line = json::parse(inputs[i]).value();
    const json::Value answer = json::parse(answers[i]).value();
    const Result<Url, UrlError> ours = ours_for(line);
    const std::string our_text = ours ? ours->text() : "error " + std::string(error_text(ours.error()));
    const std::string input = line.is_string() ? line.as_string() : std::string();
    const auto deviation = std::find_if(std::begin(kReferenceDeviations), std::end(kReferenceDeviations),
                                        [&](const ReferenceDeviation& d) { return line.is_string() && d.input == input; });
    if (deviation != std::end(kReferenceDeviations)) {
      if (our_text != deviation->standard) differences.push_back(inputs[i] + ": ours " + our_text);
      continue;
    }
    if (answer.is_null()) {
      if (ours && !has_punycode_label(ours->host())) {
        differences.push_back(inputs[i] + ": the reference fails, ours gives " + our_text);
      }
      continue;
    }
    const std::string& href = answer.as_string();
    if (!ours && ours.error() == UrlError::IdnaError && reference_host_needs_idna(href)) continue;
    if (!ours && ours.error() == UrlError::InvalidDomainCharacter && reference_host_has_refused_characters(href)) {
      continue;
    }
    const std::string expected = as_the_layer_writes(href);
    if (our_text != expected) differences.push_back(inputs[i] + ": the reference gives " + href + ", ours " + our_text);
    ++compared;
  }
  EXPECT_GT(compared, inputs.size() / 3) << "most of the corpus parses";
  return differences;
}

std::string shown(const std::vector<std::string>& differences) {
  std::string text = std::to_string(differences.size()) + " inputs differ:";
  for (std::size_t i = 0; i < differences.size() && i < 40; ++i) text += "\n  " + differences[i];
  return text;
}

TEST(UrlWhatwgTest, ParsesTheCorpusAsTheReferenceDoes) {
  // A listed deviation that the corpus no longer holds is a stale entry.
  const std::string corpus = test::read_data_file("url/corpus.jsonl");
  for (const ReferenceDeviation& d : kReferenceDeviations) {
    EXPECT_NE(corpus.find(json::to_compact_string(json::Value(std::string(d.input)))), std::string::npos) << d.input;
  }
  const auto differences =
      differences_from_reference("corpus.jsonl", 2000, [](const json::Value& line) { return Url::parse(line.as_string()); });
  EXPECT_TRUE(differences.empty()) << shown(differences);
}

// Location headers and links: a reference resolved against a base.
TEST(UrlWhatwgTest, ResolvesReferencesAsTheReferenceDoes) {
  const auto differences = differences_from_reference("join_corpus.jsonl", 1000, [](const json::Value& line) {
    const auto base = Url::parse(line.as_array()[0].as_string());
    EXPECT_TRUE(base) << json::to_compact_string(line);
    return base->join(line.as_array()[1].as_string());
  });
  EXPECT_TRUE(differences.empty()) << shown(differences);
}

}  // namespace
}  // namespace olvex::utils::url
