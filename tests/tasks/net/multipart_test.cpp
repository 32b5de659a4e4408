/*
 * Sends a form with a text field, a file and an empty field through a real client to a loopback
 * server, then parses the recorded body back and compares it with what went in. A second test
 * covers which strings a part accepts as its content type.
 */
#include "tasks/net/multipart.hpp"

#include <gtest/gtest.h>

#include "support/http/async_runner.hpp"
#include "support/http/multipart_reader.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"

namespace olvex::tasks::net {
namespace {

using test::http::AsyncRunner;
using test::http::TestServer;

// Bytes that trip a careless encoder: line breaks, dashes that look like a delimiter, NUL.
std::string awkward_bytes() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The length is given because the literal starts with NUL: built from the pointer alone, the
  // string would be empty. The 16 bytes are the NUL, three line breaks of two bytes in all but the
  // last pair, and the dashes and x between them.
  bytes += std::string("\0\r\n--\r\n--x--\r\n\r\n", 16);
  bytes += test::http::pattern_bytes(4096);
  // The content ends in a line break of its own, which must not be swallowed with the one that
  // precedes the closing delimiter.
  return bytes + "\r\n";
}

TEST(Multipart, AServerReadsTheFieldsInOrderWithTheirNamesTypesAndBytes) {
  AsyncRunner runner;
  TestServer server;
  server.route("/upload", test::http::status_reply(200, {}, "ok"));
  ClientOptions options;
  options.routing = Routing{};
  auto client = HttpClient::build(runner.executor(), options).value();

  MultipartPart file(awkward_bytes());
  file.file_name("a \"b\"\r\n.png");
  ASSERT_TRUE(file.content_type("image/png"));
  MultipartForm form;
  form.text("variant", "slim").part("file", std::move(file)).text("empty", "");
  auto request = Request::post(utils::url::Url::parse(server.url("/upload")).value());
  // The plain type is set first so that the later multipart call has something to replace.
  request.header("Content-Type", "text/plain").multipart(form);
  // The coroutine reaches its captures through this temporary closure, which lives until the end
  // of the full expression; run hands back the result before that.
  auto sent = runner.run([&]() -> boost::asio::awaitable<bool> {
    auto response = co_await client.send(request);
    co_return response && response->status() == 200;
  }());
  ASSERT_TRUE(sent);

  const auto recorded = server.requests().back();
  EXPECT_EQ(recorded.header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u)
      << "the form's type replaces the one given before";
  const auto parts = test::http::parse_multipart_form(recorded);
  ASSERT_TRUE(parts) << recorded.body;
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "variant");
  EXPECT_EQ((*parts)[0].content, "slim");
  EXPECT_FALSE((*parts)[0].file_name);
  EXPECT_FALSE((*parts)[0].content_type);
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].file_name, "a %22b%22%0D%0A.png") << "quotes and line breaks cannot end the name";
  EXPECT_EQ((*parts)[1].content_type, "image/png");
  EXPECT_EQ((*parts)[1].content, awkward_bytes());
  EXPECT_EQ((*parts)[2].name, "empty");
  EXPECT_EQ((*parts)[2].content, "");

  // Each encode call draws its own boundary, so the type and the body of a request must come from
  // the same call.
  EXPECT_NE(form.encode().content_type, form.encode().content_type) << "a fresh boundary each time";
}

TEST(Multipart, OnlyMediaTypesAreTakenAsAPartsContentType) {
  for (const char* good : {"image/png", "text/plain; charset=utf-8", "multipart/mixed; boundary=\"a b;c\"",
                           "application/vnd.api+json", "text/plain;a=b;c=d"}) {
    MultipartPart part("x");
    EXPECT_TRUE(part.content_type(good)) << good;
    EXPECT_EQ(part.content_type(), good);
  }
  for (const char* bad : {"", "image", "image/", "/png", "image png", "image/png; x", "image/png;x=\"open",
                          "image/png\r\nX-Injected: 1", "image/png; =a", "im@ge/png"}) {
    MultipartPart part("x");
    // Starting from an accepted type makes it visible that a refusal neither clears nor overwrites
    // the stored value.
    ASSERT_TRUE(part.content_type("image/png"));
    EXPECT_FALSE(part.content_type(bad)) << bad;
    EXPECT_EQ(part.content_type(), "image/png") << "a refused type leaves the part as it was";
  }
}

}  // namespace
}  // namespace olvex::tasks::net
