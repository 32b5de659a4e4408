#include "accelerator/ipv6/tunnel_config.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "utils/addresses/endpoints.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::accelerator::ipv6 {

namespace {

using json::Value;

constexpr std::array<std::string_view, 4> kEndpoints = {"2606:4700:103::1", "2606:4700:103::2", "2606:4700:104::1",
                                                        "2606:4700:104::2"};
constexpr std::array<std::uint16_t, 7> kPorts = {443, 500, 1701, 4500, 4443, 8443, 8095};
// Two public resolvers (Cloudflare's and AliDNS's IPv6 addresses).
constexpr std::array<std::string_view, 2> kResolvers = {"2606:4700:4700::1111", "2400:3200::1"};
// The domains Windows asks to learn whether it is online: they must resolve to real addresses.
constexpr std::array<std::string_view, 2> kConnectivityTestPatterns = {"+.msftconnecttest.com", "+.msftncsi.com"};
constexpr std::array<std::string_view, 5> kPrivateIpv4 = {"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12",
                                                          "192.168.0.0/16", "169.254.0.0/16"};
constexpr std::array<std::string_view, 3> kPrivateIpv6 = {"::1/128", "fc00::/7", "fe80::/10"};
constexpr std::string_view kInvalidRulePrefix = "无效的绕过域名或 CIDR: ";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A decimal prefix length with an optional "+", at most 255 before the family's own limit.
std::optional<unsigned> prefix_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

bool is_address_range(const std::string& rule) {
  const std::size_t slash = rule.find('/');
  const std::string address = rule.substr(0, slash);
  const auto length = prefix_length(std::string_view(rule).substr(slash + 1));
  if (!length) return false;
  in6_addr buffer{};
  if (::inet_pton(AF_INET, address.c_str(), &buffer) == 1) return *length <= 32;
  if (::inet_pton(AF_INET6, address.c_str(), &buffer) == 1) return *length <= 128;
  return false;
}

bool is_domain(std::string_view rule) {
  if (rule.size() > 253 || rule.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = rule.find('.', start);
    const std::string_view label = rule.substr(start, dot == std::string_view::npos ? rule.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!allowed) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Value texts(std::initializer_list<std::string_view> items) {
  Value::Array out;
  for (std::string_view item : items) out.emplace_back(std::string(item));
  return Value(std::move(out));
}

Value texts(const std::vector<std::string>& items) {
  Value::Array out(items.begin(), items.end());
  return Value(std::move(out));
}

std::string node_name(std::string_view endpoint, std::uint16_t port) {
  return std::string(endpoint) + ":" + std::to_string(port);
}

Value masque_proxy_entry(const WarpDevice& device, std::string_view endpoint, std::uint16_t port) {
  return Value::object({
      {"dns", texts({"1.1.1.1", "2606:4700:4700::1111"})},
      {"ip", Value(device.ipv4)},
      {"ipv6", Value(device.ipv6)},
      {"mtu", Value(1280)},
      {"name", Value(node_name(endpoint, port))},
      {"port", Value(port)},
      {"private-key", Value(device.private_key)},
      {"public-key", Value(device.peer_public_key)},
      {"remote-dns-resolve", Value(true)},
      {"server", Value(std::string(endpoint))},
      {"type", Value("masque")},
      {"udp", Value(true)},
  });
}

Value dns_object() {
  Value::Array nameservers;
  for (std::string_view resolver : kResolvers) nameservers.emplace_back("https://[" + std::string(resolver) + "]/dns-query");
  return Value::object({
      {"default-nameserver", texts({kResolvers[0], kResolvers[1]})},
      {"enable", Value(true)},
      {"enhanced-mode", Value("fake-ip")},
      {"fake-ip-filter", texts({"+.lan", "+.local", kConnectivityTestPatterns[0], kConnectivityTestPatterns[1]})},
      {"fake-ip-range", Value("198.18.0.1/16")},
      {"ipv6", Value(true)},
      {"nameserver", Value(std::move(nameservers))},
  });
}

Value tun_object() {
  return Value::object({
      {"auto-detect-interface", Value(true)},
      {"auto-route", Value(true)},
      {"device", Value("OLVEX-Quillv6")},
      {"dns-hijack", texts({"any:53", "tcp://any:53"})},
      {"enable", Value(true)},
      {"stack", Value("mixed")},
      {"strict-route", Value(true)},
  });
}

}  // namespace

utils::Result<std::vector<std::string>, std::string> normalize_bypass_rules(const std::vector<std::string>& rules) {
  if (rules.size() > kMaxBypassRules) return utils::fail(std::string("绕过规则最多 128 条"));
  std::vector<std::string> kept;
  for (const std::string& entry : rules) {
    std::string rule = lower_ascii(utils::trim_unicode_white_space(entry));
    if (rule.empty()) continue;
    const bool valid = rule.find('/') != std::string::npos ? is_address_range(rule) : is_domain(rule);
    if (!valid) return utils::fail(std::string(kInvalidRulePrefix) + rule);
    if (std::find(kept.begin(), kept.end(), rule) == kept.end()) kept.push_back(std::move(rule));
  }
  return kept;
}

std::vector<std::string> core_node_names(bool with_auto) {
  std::vector<std::string> names;
  names.reserve(kEndpoints.size() * kPorts.size() + 1);
  if (with_auto) names.emplace_back(kAutoGroup);
  for (std::string_view endpoint : kEndpoints) {
    for (std::uint16_t port : kPorts) names.push_back(node_name(endpoint, port));
  }
  return names;
}

utils::Result<Value, std::string> build_core_config(const WarpDevice& device, const std::vector<std::string>& bypass,
                                                    std::uint16_t controller_port, std::uint16_t mixed_port,
                                                    const std::string& controller_secret) {
  if (auto valid = validate_warp_device(device); !valid) return utils::fail(std::move(valid).error());
  auto rules_in = normalize_bypass_rules(bypass);
  if (!rules_in) return utils::fail(std::move(rules_in).error());

  Value::Array proxies;
  for (std::string_view endpoint : kEndpoints) {
    for (std::uint16_t port : kPorts) proxies.push_back(masque_proxy_entry(device, endpoint, port));
  }

  Value::Array rules;
  for (const std::string& entry : *rules_in) {
    if (entry.find('/') != std::string::npos) {
      const char* kind = entry.find(':') != std::string::npos ? "IP-CIDR6" : "IP-CIDR";
      rules.emplace_back(std::string(kind) + "," + entry + ",DIRECT,no-resolve");
    } else {
      rules.emplace_back("DOMAIN-SUFFIX," + entry + ",DIRECT");
    }
  }
  for (std::string_view range : kPrivateIpv4) rules.emplace_back("IP-CIDR," + std::string(range) + ",DIRECT,no-resolve");
  for (std::string_view range : kPrivateIpv6) rules.emplace_back("IP-CIDR6," + std::string(range) + ",DIRECT,no-resolve");
  rules.emplace_back("MATCH," + std::string(kSelectGroup));

  const std::vector<std::string> nodes = core_node_names(false);
  Value select_group = Value::object({
      {"name", Value(std::string(kSelectGroup))},
      {"proxies", texts(core_node_names(true))},
      {"type", Value("select")},
  });
  Value auto_group = Value::object({
      {"interval", Value(300)},
      {"lazy", Value(false)},
      {"name", Value(std::string(kAutoGroup))},
      {"proxies", texts(nodes)},
      {"tolerance", Value(50)},
      {"type", Value("url-test")},
      {"url", Value(utils::addresses::endpoints().connectivity_check)},
  });

  return Value::object({
      {"allow-lan", Value(false)},
      {"bind-address", Value("127.0.0.1")},
      {"dns", dns_object()},
      {"external-controller", Value("127.0.0.1:" + std::to_string(controller_port))},
      {"ipv6", Value(true)},
      {"log-level", Value("warning")},
      {"mixed-port", Value(mixed_port)},
      {"mode", Value("rule")},
      {"proxies", Value(std::move(proxies))},
      {"proxy-groups", Value(Value::Array{std::move(select_group), std::move(auto_group)})},
      {"rules", Value(std::move(rules))},
      {"secret", Value(controller_secret)},
      {"tun", tun_object()},
  });
}

std::string core_config_text(const Value& config) {
  std::string out;
  json::Writer writer(out, json::Writer::Style::Pretty);
  json::write_sorted(writer, config);
  return out;
}

}  // namespace olvex::accelerator::ipv6
