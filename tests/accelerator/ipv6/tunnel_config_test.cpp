// The bypass list's normal form, the node names and the tunnel core's configuration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accelerator/ipv6/tunnel_config.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/test_data.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

using Rules = std::vector<std::string>;

// Test keys made with `openssl ecparam -name prime256v1`.
WarpDevice test_device() {
  return WarpDevice{
      "MHcCAQEEIGq47awOkJOFT7oHpyroHTFYJ3lJYvXLZk31VSyc2JyboAoGCCqGSM49AwEHoUQDQgAEn+gJ7M3kdGdmnNxQS/EU171hPcgpstfwpRCqLLNFF3enhWTU65TUmCm9gsjLxAb6Xcql3W2Z8+t9h7zYuAwdKw==",
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Aueo7eHlYfY0LnuMyj71Gq2Zt1toQdtktBITJKRvij0qaiBu15u2MErJIVDfN0YbB1b1VGus4656NLB3VZ4pQ==",
      "172.16.0.2", "2606:4700:110:8a36::2"};
}

TEST(BypassRulesTest, NormalisesOrRefusesTheList) {
  struct Case {
    Rules in;
    Rules out;       // when accepted
    std::string error;  // when refused
  };
  const std::string bad = "无效的绕过域名或 CIDR: ";
  const Case cases[] = {
      {{"  Example.COM \t", "example.com", ""}, {"example.com"}, ""},
      {{"10.1.0.0/16", "2001:DB8::/32", "10.1.0.0/+16", "a-b.c1.org"}, {"10.1.0.0/16", "2001:db8::/32", "10.1.0.0/+16", "a-b.c1.org"}, ""},
      // A bare address passes the domain test.
      {{"192.168.1.1"}, {"192.168.1.1"}, ""},
      {{"\u3000fullwidth.example\u3000"}, {"fullwidth.example"}, ""},
      {{"0.0.0.0/0", "::/128", "1.2.3.4/032"}, {"0.0.0.0/0", "::/128", "1.2.3.4/032"}, ""},
      {{"10.1.0.0/33"}, {}, bad + "10.1.0.0/33"},
      {{"::/129"}, {}, bad + "::/129"},
      {{"10.1.0.0/256"}, {}, bad + "10.1.0.0/256"},
      {{"10.1.0.0/"}, {}, bad + "10.1.0.0/"},
      {{"10.1.0.0/+"}, {}, bad + "10.1.0.0/+"},
      {{"10.1.0.0/-1"}, {}, bad + "10.1.0.0/-1"},
      {{"10.1.0/16"}, {}, bad + "10.1.0/16"},
      {{"example.com/16"}, {}, bad + "example.com/16"},
      {{"localhost"}, {}, bad + "localhost"},
      {{"-bad.example"}, {}, bad + "-bad.example"},
      {{"bad-.example"}, {}, bad + "bad-.example"},
      {{"two..dots"}, {}, bad + "two..dots"},
      {{"under_score.example"}, {}, bad + "under_score.example"},
      {{"ünï.example"}, {}, bad + "ünï.example"},
      {{std::string(64, 'a') + ".example"}, {}, bad + std::string(64, 'a') + ".example"},
      {{"ok.example", " Bad Entry "}, {}, bad + "bad entry"},
  };
  for (const Case& c : cases) {
    auto normalised = normalize_bypass_rules(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(normalised) << c.in[0] << ": " << normalised.error();
      EXPECT_EQ(*normalised, c.out) << c.in[0];
    } else {
      ASSERT_FALSE(normalised) << c.in[0];
      EXPECT_EQ(normalised.error(), c.error);
    }
  }
  // The length limits: a name of 253 characters passes, 254 do not; 128 entries pass, 129 do
  // not, even when they are all the same.
  const std::string label(62, 'a');
  const std::string name = label + "." + label + "." + label + "." + label + ".b";
  ASSERT_EQ(name.size(), 253u);
  EXPECT_TRUE(normalize_bypass_rules({name}));
  EXPECT_FALSE(normalize_bypass_rules({name + "c"}));
  EXPECT_EQ(normalize_bypass_rules(Rules(128, "a.example")).value(), Rules{"a.example"});
  EXPECT_EQ(normalize_bypass_rules(Rules(129, "a.example")).error(), "绕过规则最多 128 条");
}

TEST(NodeNamesTest, EndpointByEndpoint) {
  const auto names = core_node_names(false);
  ASSERT_EQ(names.size(), 28u);
  EXPECT_EQ(names.front(), "2606:4700:103::1:443");
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
            (std::vector<std::string>{"2606:4700:103::1:443", "2606:4700:103::1:500", "2606:4700:103::1:1701",
                                      "2606:4700:103::1:4500", "2606:4700:103::1:4443", "2606:4700:103::1:8443",
                                      "2606:4700:103::1:8095", "2606:4700:103::2:443"}));
  EXPECT_EQ(names.back(), "2606:4700:104::2:8095");
  const auto selectable = core_node_names(true);
  ASSERT_EQ(selectable.size(), 29u);
  EXPECT_EQ(selectable.front(), "Auto");
  EXPECT_EQ(std::vector<std::string>(selectable.begin() + 1, selectable.end()), names);
}

std::vector<std::string> strings(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& item : list.as_array()) out.push_back(item.as_string());
  return out;
}

TEST(CoreConfigTest, RulesFollowTheBypassList) {
  const std::vector<std::string> private_rules = {
      "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve",   "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve",
      "IP-CIDR,172.16.0.0/12,DIRECT,no-resolve", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve",
      "IP-CIDR,169.254.0.0/16,DIRECT,no-resolve", "IP-CIDR6,::1/128,DIRECT,no-resolve",
      "IP-CIDR6,fc00::/7,DIRECT,no-resolve",     "IP-CIDR6,fe80::/10,DIRECT,no-resolve",
      "MATCH,OLVEX-WARP"};
  struct Case {
    Rules bypass;
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {{}, {}},
      {{" Example.COM ", "example.com", ""}, {"DOMAIN-SUFFIX,example.com,DIRECT"}},
      {{"10.1.0.0/16", "2001:db8::/32", "192.168.1.1"},
       {"IP-CIDR,10.1.0.0/16,DIRECT,no-resolve", "IP-CIDR6,2001:db8::/32,DIRECT,no-resolve",
        "DOMAIN-SUFFIX,192.168.1.1,DIRECT"}},
  };
  for (const Case& c : cases) {
    auto config = build_core_config(test_device(), c.bypass, 9090, 7890, "secret");
    ASSERT_TRUE(config) << config.error();
    std::vector<std::string> expected = c.first;
    expected.insert(expected.end(), private_rules.begin(), private_rules.end());
    EXPECT_EQ(strings(*config->find("rules")), expected);
  }
}

TEST(CoreConfigTest, ProxiesAndGroupsNameTheNodesInOneOrder) {
  auto config = build_core_config(test_device(), {}, 9090, 7890, "secret");
  ASSERT_TRUE(config) << config.error();
  std::vector<std::string> proxies;
  for (const auto& proxy : config->find("proxies")->as_array()) proxies.push_back(proxy.find("name")->as_string());
  EXPECT_EQ(proxies, core_node_names(false));
  const auto& groups = config->find("proxy-groups")->as_array();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].find("name")->as_string(), "OLVEX-WARP");
  EXPECT_EQ(strings(*groups[0].find("proxies")), core_node_names(true));
  EXPECT_EQ(groups[1].find("name")->as_string(), "Auto");
  EXPECT_EQ(strings(*groups[1].find("proxies")), core_node_names(false));
}

TEST(CoreConfigTest, RefusesABadDeviceOrList) {
  WarpDevice device = test_device();
  device.ipv6 = "172.16.0.2";
  EXPECT_EQ(build_core_config(device, {}, 1, 2, "s").error(), "invalid IPv6 address syntax");
  EXPECT_EQ(build_core_config(test_device(), {"nodot"}, 1, 2, "s").error(), "无效的绕过域名或 CIDR: nodot");
}

// The whole file for one device, list and pair of ports, byte for byte.
TEST(CoreConfigTest, GoldenBytes) {
  test::ScopedEndpoints defaults(utils::addresses::Endpoints{});
  auto config = build_core_config(test_device(), {"Example.com", "10.1.0.0/16"}, 39001, 39002,
                                  "0b8f3c52-8d9e-4f4e-9d55-3f0c1b0e9a71");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(core_config_text(*config), test::read_data_file("accelerator/ipv6/core-config.json"));
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
