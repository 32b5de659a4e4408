#include "accelerator/proxy_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accelerator/acceleration_service.hpp"
#include "accelerator/github_tunnel.hpp"
#include "utils/addresses/endpoints.hpp"

namespace olvex::accelerator {
namespace {

TEST(ProxyRequestTest, CannedAnswersAreByteForByte) {
  EXPECT_EQ(kTunnelReadyAnswer.size(), 59u);
  EXPECT_EQ(kBadRequestAnswer.size(), 47u);
  EXPECT_EQ(kBadGatewayAnswer.size(), 47u);
  EXPECT_EQ(failure_answer(utils::IoError::from_kind(utils::IoErrorKind::InvalidInput)), kBadRequestAnswer);
  EXPECT_EQ(failure_answer(utils::IoError::from_kind(utils::IoErrorKind::TimedOut)), kBadGatewayAnswer);
  EXPECT_EQ(failure_answer(utils::IoError::from_errno(ECONNREFUSED)), kBadGatewayAnswer);
}

struct ParseCase {
  const char* head;
  bool ok;
  bool tunnel = false;
  const char* authority = "";
  const char* path = "";
};

TEST(ProxyRequestTest, RequestLinesAndTargets) {
  const ParseCase cases[] = {
      {"CONNECT github.com:443 HTTP/1.1\r\n\r\n", true, true, "github.com:443", "/"},
      {"connect GitHub.COM:443 HTTP/1.0\n\n", true, true, "github.com:443", "/"},
      {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true, true, "[::1]:8443", "/"},
      {"CONNECT github.com HTTP/1.1\r\n\r\n", false},
      {"CONNECT github.com:443/path HTTP/1.1\r\n\r\n", false},
      {"CONNECT github.com:443?q HTTP/1.1\r\n\r\n", false},
      {"CONNECT github.com:0 HTTP/1.1\r\n\r\n", false},
      {"CONNECT github.com:70000 HTTP/1.1\r\n\r\n", false},
      {"CONNECT user@github.com:443 HTTP/1.1\r\n\r\n", false},
      {"GET http://example.test/a/b?x=1 HTTP/1.1\r\n\r\n", true, false, "example.test:80", "/a/b?x=1"},
      {"GET http://example.test:8080 HTTP/1.1\r\n\r\n", true, false, "example.test:8080", "/"},
      {"GET /origin/form HTTP/1.1\r\n\r\n", false},
      {"GET https://example.test/ HTTP/1.1\r\n\r\n", false},
      {"GET http://example.test/ HTTP/2.0\r\n\r\n", false},
      {"G3T http://example.test/ HTTP/1.1\r\n\r\n", false},
      {"GET http://example.test/#frag HTTP/1.1\r\n\r\n", false},
      {"GET http://example.test:0/ HTTP/1.1\r\n\r\n", false},
      {"GET http://b\xc3\xbc\x63her.test/ HTTP/1.1\r\n\r\n", false},
      {"GET http://example.test/ HTTP/1.1 extra\r\n\r\n", false},
      {"GET \xff http://example.test/ HTTP/1.1\r\n\r\n", false},
      {"GET\t http://example.test/  HTTP/1.1\r\n\r\n", true, false, "example.test:80", "/"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.head);
    auto parsed = parse_proxy_request(c.head);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error().kind(), utils::IoErrorKind::InvalidInput);
      EXPECT_EQ(parsed.error().to_string(), "Invalid proxy request");
      continue;
    }
    EXPECT_EQ(parsed->tunnel, c.tunnel);
    EXPECT_EQ(parsed->authority, c.authority);
    EXPECT_EQ(parsed->path_and_query, c.path);
  }
}

TEST(ProxyRequestTest, ForwardedHeadDropsHopHeadersAndAlwaysNamesThePort) {
  const std::string head =
      "GET http://example.test/p?q=1 HTTP/1.1\r\nHost: other\r\nProxy-Connection: keep-alive\r\n"
      "proxy-authorization: Basic c2VjcmV0\r\nCONNECTION: keep-alive\r\nAccept: */*\r\nX-Odd :kept as is\r\n\r\n";
  auto request = parse_proxy_request(head);
  ASSERT_TRUE(request);
  auto forwarded = forwarded_head(*request, head);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(*forwarded,
            "GET /p?q=1 HTTP/1.1\r\nHost: example.test:80\r\nConnection: close\r\nAccept: */*\r\nX-Odd :kept as is\r\n\r\n");

  const std::string broken = "GET http://example.test/ HTTP/1.1\r\nno colon here\r\n\r\n";
  auto bad = forwarded_head(*parse_proxy_request(broken), broken);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), utils::IoErrorKind::InvalidInput);
}

TEST(ProxyRequestTest, GithubHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"github.com", true},
      {"API.GitHub.com", true},
      {"codeload.github.com", true},
      {"a.b.githubusercontent.com", true},
      {"githubassets.com", true},
      {"github.githubassets.com", true},
      {"github-cloud.s3.amazonaws.com", true},
      {"GITHUB-COM.S3.AMAZONAWS.COM", true},
      {"notgithub.com", false},
      {"evilgithubusercontent.com", false},
      {"x.github-cloud.s3.amazonaws.com", false},
      {"s3.amazonaws.com", false},
      {"github.com.evil.test", false},
      {"example.test", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(is_github_host(host), expected) << host;
}

TEST(ProxyRequestTest, LatencyHostsAreTheDownloadHostsLessTheTwoReleaseHosts) {
  const utils::addresses::Endpoints table;
  std::vector<std::string> expected = table.github_download_hosts;
  std::erase_if(expected, [](const std::string& host) {
    return host == "release-assets.githubusercontent.com" || host == "github-releases.githubusercontent.com";
  });
  EXPECT_EQ(table.github_latency_hosts, expected);
  ASSERT_EQ(table.github_latency_hosts.size(), 16u);
  EXPECT_EQ(table.github_latency_hosts[1], "api.github.com");
  EXPECT_EQ(table.github_storage_hosts.size(), 5u);
  for (const auto& host : table.github_storage_hosts) EXPECT_TRUE(host.ends_with(".s3.amazonaws.com")) << host;
}

TEST(ProxyRequestTest, ProxyPublicAddress) {
  const char* invalid = "vKelm 代理公网地址无效，请填写公网 IP 或域名，不含协议、路径或端口";
  const char* with_port = "vKelm 代理公网地址不应包含端口";
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* result;
    bool ok;
  };
  const Case cases[] = {
      {" 203.0.113.5 ", 8443, "203.0.113.5:8443", true},
      {"relay.example.test", 443, "relay.example.test:443", true},
      {"2001:db8::1", 8443, "[2001:db8::1]:8443", true},
      {"203.0.113.5:8443", 8443, with_port, false},
      {"[2001:db8::1]", 8443, with_port, false},
      {"relay.example.test/path", 443, invalid, false},
      {"relay example", 443, invalid, false},
      {"   ", 443, invalid, false},
      {"relay.example.test", 0, invalid, false},
      {"user@relay.example.test", 443, invalid, false},
      {"relay\xe3\x80\x80x", 443, invalid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto address = proxy_public_address(c.host, c.port);
    ASSERT_EQ(address.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *address : address.error(), c.result);
  }
}

TEST(ProxyRequestTest, AuthorizationIsBasicOfTheTrimmedKey) {
  // "olvex:abcdefgh12345678" in Base64.
  EXPECT_EQ(proxy_authorization("  abcdefgh12345678\n"), "Basic b2x2ZXg6YWJjZGVmZ2gxMjM0NTY3OA==");
}

}  // namespace
}  // namespace olvex::accelerator
