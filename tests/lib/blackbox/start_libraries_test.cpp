// What a short run of the launcher maps: the libraries that are opened on first use (HTTP, TLS,
// cryptography, archives, the desktop, legacy encodings, pictures) stay unloaded by `olvex invoke` of a command that
// needs none of them, and so cost its start nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"

namespace olvex::lib {
namespace {

TEST(StartLibrariesTest, AnInvokeThatNeedsNoneOfTheLibrariesOpenedOnFirstUseLoadsNone) {
  test::TempHome home;
  // The dynamic loader names every object it maps, at start or later, on the standard error.
  // Routing is left unset as on a user's machine: a routing list is built with libcurl when the
  // clients are. The command sends nothing, and libcurl not being loaded shows that nothing could
  // have been sent.
  const test::ProcessResult run =
      test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"}, home,
                         {{"LD_DEBUG", "files"}, {"OLVEX_CONNECT_TO", ""}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "\"pack\"\n");
  // The loader's trace is there at all.
  ASSERT_NE(run.err.find("file=libc.so.6"), std::string::npos) << run.err.substr(0, 2000);
  for (const std::string lazy : {"libcurl.so", "libssl.so", "libcrypto.so", "libzip.so", "libbz2.so", "libgnutls.so",
                                 "libkrb5.so", "libX11.so", "libfontconfig.so", "libicuuc.so", "libjpeg.so", "libgif.so",
                                 "libpng16.so", "libwebp.so", "libwebpdemux.so"}) {
    EXPECT_EQ(run.err.find("file=" + lazy), std::string::npos) << lazy << " was loaded";
  }
}

}  // namespace
}  // namespace olvex::lib
