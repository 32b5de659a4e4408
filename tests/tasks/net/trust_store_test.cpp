/*
 * Builds throwaway certificate authorities and asks OpenSSL which of them a trust store accepts.
 * `SystemAnchors` takes a bundle file and a hashed folder, `ClientTrust` brings a client's own
 * extra anchors, and `shared_store` joins the two into one `X509_STORE`. The fixture lays the
 * certificates out on disk before each test; `verifies` then issues a leaf from one authority and
 * checks it against a store. The stranger's certificate is written nowhere, so its leaf has to
 * fail.
 */
#include "tasks/net/trust_store.hpp"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/http/test_ca.hpp"

namespace olvex::tasks::net::detail {
namespace {

namespace fs = std::filesystem;
using test::http::TestCertificateAuthority;

// The caller owns the certificate and frees it with `X509_free`; text without a readable
// certificate gives null. The BIO only views the string's memory, which is enough because it is
// freed before returning.
X509* parse_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return certificate;
}

// Whether a leaf of `ca` for "files.olvex-test.invalid" verifies against `store`.
bool verifies(X509_STORE* store, const TestCertificateAuthority& ca) {
  X509* leaf = parse_pem(ca.issue({"files.olvex-test.invalid"}).certificate_pem);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  // No intermediates are passed along, so the issuer can come from the store alone.
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  // The call answers 1 for a valid chain, 0 for a bad one and may be negative on an error, so it
  // is compared with 1 and not used as a truth value.
  const bool ok = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  X509_free(leaf);
  return ok;
}

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; leftovers under the same id
    // are cleared first.
    root_ = fs::temp_directory_path() / ("olvex-trust-store-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "folder");
    // The system's file holds one CA, its folder another under its subject hash, as
    // c_rehash lays it out.
    bundle_ = in_bundle_.write_certificate(root_ / "bundle.pem");
    X509* foldered = parse_pem(in_folder_.certificate_pem());
    char name[16];
    // OpenSSL looks a folder's CA up by file name: the subject hash as eight hex digits, then a
    // counter. A hash of 0x1a2b3c gives "001a2b3c.0", ten characters and a terminator, which fits
    // in 16.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(foldered));
    X509_free(foldered);
    in_folder_.write_certificate(root_ / "folder" / name);
    extra_ = extra_ca_.write_certificate(root_ / "extra.pem");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path bundle_;
  fs::path extra_;
  TestCertificateAuthority in_bundle_{"Bundle CA"};
  TestCertificateAuthority in_folder_{"Folder CA"};
  TestCertificateAuthority extra_ca_{"Extra CA"};
  TestCertificateAuthority stranger_{"Stranger CA"};
};

TEST_F(TrustStoreTest, OneStoreHoldsTheSystemsFileAndFolderAndOnlyItsOwnClientsExtraAnchors) {
  auto system = SystemAnchors::load({bundle_.string(), (root_ / "folder").string()});
  ASSERT_TRUE(system);
  // Only the bundle's certificate is counted; the folder's CA is found by its name during a
  // lookup.
  EXPECT_EQ(system->certificates().size(), 1u);

  auto with_extra = ClientTrust::load(extra_).value();
  auto without = ClientTrust::load(std::nullopt).value();
  X509_STORE* store = with_extra->shared_store(system.get());
  X509_STORE* plain = without->shared_store(system.get());
  ASSERT_NE(store, nullptr);
  ASSERT_NE(plain, nullptr);
  // Two clients on the same system anchors need separate stores, or the extra CA of one would be
  // trusted by the other.
  EXPECT_NE(store, plain);
  // Made once: every connection of the client gets the same store.
  EXPECT_EQ(with_extra->shared_store(system.get()), store);

  EXPECT_TRUE(verifies(store, in_bundle_));
  EXPECT_TRUE(verifies(store, in_folder_));
  EXPECT_TRUE(verifies(store, extra_ca_));
  EXPECT_FALSE(verifies(store, stranger_));
  // Asked again, after the folder's CA was looked up and kept.
  EXPECT_TRUE(verifies(store, in_folder_));
  EXPECT_FALSE(verifies(store, stranger_));

  EXPECT_TRUE(verifies(plain, in_bundle_));
  EXPECT_TRUE(verifies(plain, in_folder_));
  EXPECT_FALSE(verifies(plain, extra_ca_));
}

TEST_F(TrustStoreTest, AnUnreadableSystemFileLeavesTheAnchorsToLibcurl) {
  EXPECT_FALSE(SystemAnchors::load({(root_ / "missing.pem").string(), ""}));
  // A folder alone is still the system's anchors.
  auto folder_only = SystemAnchors::load({"", (root_ / "folder").string()});
  ASSERT_TRUE(folder_only);
  auto trust = ClientTrust::load(std::nullopt).value();
  X509_STORE* store = trust->shared_store(folder_only.get());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(verifies(store, in_folder_));
  EXPECT_FALSE(verifies(store, in_bundle_));

  // No anchors at all: no store, so that libcurl loads its own.
  auto none = ClientTrust::load(std::nullopt).value();
  EXPECT_EQ(none->shared_store(nullptr), nullptr);

  std::ofstream(root_ / "empty.pem") << "not a certificate\n";
  auto empty = ClientTrust::load(root_ / "empty.pem");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "no certificate in the trust anchors in " + (root_ / "empty.pem").string());
}

}  // namespace
}  // namespace olvex::tasks::net::detail
