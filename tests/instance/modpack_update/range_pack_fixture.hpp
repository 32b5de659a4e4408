/*
 * Lets a test read pack archives over real HTTP ranges and check which bytes were requested.
 * python_zip only returns an archive's bytes; the test has to route them on the fixture's server
 * before a source for that path can read them. Coroutines run on the shell's runtime through run,
 * and ranges_asked then reads the server's request log. The fixture's constructor puts the fake
 * parser into the application, and parsed_entry tells which entry such a manifest came from.
 */
#pragma once
// What the tests of range reads of a remote pack archive share: archives written at test time
// by Python's zipfile, a loopback server that serves them with ranges, a range source over it
// on the plain client, an application holding a pack manifest parser of the test's own, and the
// ranges a run asked for.
//
// The parser stands in for the platform manifests: "manifest.json" parses when its text holds
// "minecraftModpack", "modrinth.index.json" when it holds "formatVersion"; bytes that are not
// UTF-8 are accepted, so a test can tell the reader's own check from the parser's.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/net/client.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_update::testing {

// Answers fixed values whatever was parsed; entry alone differs between instances, so it shows a
// test which archive entry was chosen. meta_info fails with an error, while download_items
// succeeds with an empty list.
class FakePackManifest final : public helpers::modpack::ModpackManifest {
 public:
  explicit FakePackManifest(std::string entry) : entry(std::move(entry)) {}
  utils::Result<std::string, InstanceError> client_version() const override { return std::string("1.20.1"); }
  utils::Result<helpers::modpack::PackLoader, InstanceError> mod_loader() const override {
    return helpers::modpack::PackLoader{ModLoaderType::Fabric, "0.15.11"};
  }
  boost::asio::awaitable<utils::Result<helpers::modpack::ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle) const override {
    co_return utils::fail(utils::OlvexError("not in this fake"));
  }
  boost::asio::awaitable<utils::Result<std::vector<helpers::modpack::ModpackDownloadItem>, utils::OlvexError>>
  download_items(shell::AppHandle, std::filesystem::path) const override {
    co_return std::vector<helpers::modpack::ModpackDownloadItem>{};
  }
  bool has_optional_files() const override { return false; }
  std::vector<std::string> override_dirs() const override { return {"overrides"}; }
  std::optional<std::uint32_t> recommended_ram() const override { return std::nullopt; }
  std::string_view format_name() const override { return "Modrinth"; }

  // The entry it was parsed from.
  std::string entry;
};

inline void install_fake_manifest_parser(const shell::AppHandle& app) {
  app.manage(remote::PackManifestParser{[](std::string_view name, std::string_view bytes) -> remote::ParsedPackManifest {
    // Name and marker both have to match: a Modrinth index under manifest.json gives a null
    // manifest, and so does overrides/manifest.json, since the name is compared whole. The marker
    // is a plain substring search, so the bytes need not be valid JSON.
    const bool parses = (name == "manifest.json" && bytes.find("minecraftModpack") != std::string_view::npos) ||
                        (name == "modrinth.index.json" && bytes.find("formatVersion") != std::string_view::npos);
    if (!parses) return nullptr;
    return std::make_unique<FakePackManifest>(std::string(name));
  }});
}

inline std::string parsed_entry(const remote::ParsedPackManifest& manifest) {
  // dynamic_cast on a null pointer gives null, so a refused manifest and one of another type both
  // read as (none).
  const auto* fake = dynamic_cast<const FakePackManifest*>(manifest.get());
  return fake == nullptr ? std::string("(none)") : fake->entry;
}

struct ZipItem {
  std::string name;
  std::string content;
  bool deflate = true;
};

// The archive's bytes, written by Python's zipfile in the items' order.
inline std::string python_zip(const std::filesystem::path& dir, const std::vector<ZipItem>& items) {
  std::filesystem::create_directories(dir);
  json::Value::Array layout;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Contents travel through numbered files, not through the JSON layout, so they may hold
    // arbitrary bytes, and two items with the same name still get separate files.
    const std::filesystem::path file = dir / ("item" + std::to_string(i));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it; the layout and script below rely on the same.
    std::ofstream(file, std::ios::binary) << items[i].content;
    layout.push_back(json::Value::object({{"name", json::Value(items[i].name)},
                                        {"file", json::Value(file.string())},
                                        {"deflate", json::Value(items[i].deflate)}}));
  }
  std::ofstream(dir / "layout.json") << json::to_compact_string(json::Value(std::move(layout)));
  std::ofstream(dir / "make_zip.py") << "import json, sys, zipfile\n"
                                        "layout = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                                        "    for e in layout:\n"
                                        "        info = zipfile.ZipInfo(e['name'], (2024, 1, 2, 3, 4, 6))\n"
                                        "        info.compress_type = zipfile.ZIP_DEFLATED if e['deflate'] else zipfile.ZIP_STORED\n"
                                        "        z.writestr(info, open(e['file'], 'rb').read())\n";
  const std::filesystem::path archive = dir / "pack.zip";
  const std::string command = "python3 '" + (dir / "make_zip.py").string() + "' '" + (dir / "layout.json").string() +
                              "' '" + archive.string() + "'";
  // ASSERT would return without a value, which a function returning a string cannot do. After a
  // failed run that wrote no archive, the stream below yields an empty string.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(archive, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kCurseForgeManifest = R"({"manifestType":"minecraftModpack","name":"Pack"})";
constexpr const char* kModrinthIndex = R"({"formatVersion":1,"game":"minecraft","files":[]})";

class RangePackTest : public ::testing::Test {
 protected:
  RangePackTest() : app_(shell_.build()) { install_fake_manifest_parser(handle()); }

  shell::AppHandle handle() { return app_.handle(); }
  runtime::Runtime& shell_runtime() { return *shell_.runtime; }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    // Blocks the test's thread until the coroutine has ended on the runtime. The expectation
    // concerns the join alone: when T is a result type, its own failure is returned for the test
    // to check.
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

  tasks::net::HttpClient client() {
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    options.read_timeout = std::chrono::seconds(10);
    return tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value();
  }
  tasks::download::HttpRangeSource source(const std::string& path) {
    return tasks::download::HttpRangeSource({utils::url::Url::parse(server.url(path)).value()}, client());
  }

  // The byte ranges asked of `path`, first and last byte included.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_asked(const std::string& path) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& request : server.requests()) {
      const std::string range = request.header("Range").value_or("");
      const auto dash = range.find('-');
      // Skips requests for other paths, those without a byte range, and suffix ranges such as
      // bytes=-500, whose dash sits at index 6 right after the prefix.
      if (request.path != path || range.rfind("bytes=", 0) != 0 || dash == std::string::npos || dash == 6) continue;
      // For bytes=100-199 the dash is at 9, so substr(6, 3) gives 100 and substr(10) gives 199.
      // The last byte has to be present, as stoull throws on an empty text.
      out.emplace_back(std::stoull(range.substr(6, dash - 6)), std::stoull(range.substr(dash + 1)));
    }
    return out;
  }

  test::TempDir dir{"olvex-range-pack"};
  test::http::TestServer server;

 private:
  // Has to stay above app_: members are initialised in declaration order and app_ is built from
  // this shell. Destruction runs in reverse, so the application goes before the shell.
  shell::test::TestShell shell_;
  shell::App app_;
};

}  // namespace olvex::instance::modpack_update::testing
