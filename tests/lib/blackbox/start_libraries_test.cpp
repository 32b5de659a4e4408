// What a short run of the launcher maps: the libraries that are opened on first use (HTTP, TLS,
// cryptography, archives, the desktop, legacy encodings, pictures, page decoding) stay unloaded
// by `olvex invoke` of a command that needs none of them, and so cost its start nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

TEST(StartLibrariesTest, AnInvokeThatNeedsNoneOfTheLibrariesOpenedOnFirstUseLoadsNone) {
  test::TempHome home;
  // The dynamic loader names every object it maps, at start or later, on the standard error.
  // Routing is left unset as on a user's machine: a routing list is built with libcurl when the
  // clients are. The command sends nothing, and libcurl not being loaded shows that nothing could
  // have been sent. A user's first start hashes the executable and makes the token key, which
  // needs libcrypto; every later start finds both, so the traced run is the second.
  const std::vector<std::string> args = {"invoke", "extract_filename",
                                         R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"};
  const test::ProcessResult first = test::run_launcher(args, home, {{"OLVEX_CONNECT_TO", ""}});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const test::ProcessResult run = test::run_launcher(args, home, {{"LD_DEBUG", "files"}, {"OLVEX_CONNECT_TO", ""}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "\"pack\"\n");
  // The loader's trace is there at all.
  ASSERT_NE(run.err.find("file=libc.so.6"), std::string::npos) << run.err.substr(0, 2000);
  for (const std::string lazy : {"libcurl.so", "libssl.so", "libcrypto.so", "libzip.so", "libbz2.so", "libgnutls.so",
                                 "libkrb5.so", "libX11.so", "libfontconfig.so", "libicuuc.so", "libjpeg.so", "libgif.so",
                                 "libpng16.so", "libwebp.so", "libwebpdemux.so", "libbrotlidec.so",
                                 "libbrotlicommon.so"}) {
    EXPECT_EQ(run.err.find("file=" + lazy), std::string::npos) << lazy << " was loaded";
  }
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A library opened on first use that cannot be opened (here a file in its place that is no
// library) fails the one command that needs it, as an archive libzip cannot read would, with the
// reason in the launcher log once; the launcher itself starts and answers as usual.
TEST(StartLibrariesTest, AnArchiveReadWithoutItsLibraryFailsWithTheReasonLoggedOnce) {
  namespace fs = std::filesystem;
  test::TempHome home;
  const fs::path broken = home.root() / "broken-libraries";
  fs::create_directories(broken);
  std::ofstream(broken / "libzip.so.4") << "not a library\n";
  const fs::path pack = test::write_zip(
      home.root() / "pack.zip",
      {{"modrinth.index.json",
        R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"P","files":[],"dependencies":{"minecraft":"1.20.1"}})"}});
  const std::string payload = "{\"path\":" + json::to_compact_string(json::Value(pack.string())) + "}";

  const test::ProcessResult read = test::run_launcher({"invoke", "retrieve_modpack_meta_info", payload}, home);
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_NE(read.out.find("\"name\":\"P\""), std::string::npos) << read.out;

  const test::ProcessResult without =
      test::run_launcher({"invoke", "retrieve_modpack_meta_info", payload}, home, {{"LD_LIBRARY_PATH", broken.string()}});
  EXPECT_EQ(without.exit_code, 1) << without.err;
  EXPECT_EQ(without.out, "\"libzip could not be loaded\"\n");
  std::string logs;
  const fs::path log_dir = home.environment().at("XDG_STATE_HOME") + "/Olvex/logs/launcher";
  for (const auto& entry : fs::directory_iterator(log_dir)) logs += utils::read_file(entry.path()).value_or("");
  EXPECT_EQ(count_of(logs, "Cannot load libzip.so.4: "), 1u) << logs;
  // The launcher's other commands do not need it.
  const test::ProcessResult other = test::run_launcher(
      {"invoke", "extract_filename", R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"}, home,
      {{"LD_LIBRARY_PATH", broken.string()}});
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(other.out, "\"pack\"\n");
}

}  // namespace
}  // namespace olvex::lib
