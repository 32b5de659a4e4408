#pragma once
// A certificate authority made at test time, for loopback TLS servers: it signs leaf
// certificates for made-up host names (and 127.0.0.1), and writes its own certificate as a PEM
// file that a client can add to its trust anchors. Nothing is read from or written to the
// system's stores.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace olvex::test::http {

struct LeafCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCertificateAuthority {
 public:
  // A new CA with its own key (EC P-256), valid from an hour ago for a day.
  explicit TestCertificateAuthority(const std::string& common_name = "Olvex Test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // A leaf for the given DNS names; IP addresses among them become IP subject names.
  LeafCertificate issue(const std::vector<std::string>& names) const;
  std::string certificate_pem() const;
  // Writes the CA certificate to `path` and returns the path.
  std::filesystem::path write_certificate(const std::filesystem::path& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace olvex::test::http
