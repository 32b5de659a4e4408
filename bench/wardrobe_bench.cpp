// The wardrobe with skins wanted, against a reference in the same run: 500 local backups
// (64x64 PNGs) and 500 platform textures from the loopback TLS fake, through
// retrieve_vkelm_wardrobe (the request, the answer decoded, every backup read, decoded,
// hashed and encoded as a data URL), beside reading, decoding, hashing and base64-encoding
// the same 500 PNGs with src/utils/image alone. The ratio is printed at the end (goal: the
// wardrobe within 1.5x the reference).
//
//   build/dev/bench/bench_wardrobe_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_wardrobe.hpp"
#include "account/platform_settings.hpp"
#include "account/skin_backup.hpp"
#include "support/bench_app.hpp"
#include "support/platform_fake.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/regular_file.hpp"
#include "support/side_times.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;

// Runs two hand-timed benchmarks over one shared setting and compares their means. The setting
// writes the PNG backups and their index once, under the fake's root, and keeps the picture paths
// for the reference loop. Both loops pass their seconds to one collector under the names
// "wardrobe" and "reference", which main uses again to read the means after the run. Each loop
// also checks how many items it got, so skipped work shows as an error and not as a fast time.
constexpr std::size_t kBackups = 500;
constexpr std::size_t kPlatformTextures = 500;
olvex::bench::SideTimes g_times;

void record(benchmark::State& state, const std::string& name, double seconds) {
  g_times.record(state, name, seconds);
}

// Entry i gets the hash 100000 + i, so the hashes are distinct and of equal length: the first is
// "100000", the last "100499".
std::string wardrobe_text() {
  std::string text = "[";
  for (std::size_t i = 0; i < kPlatformTextures; ++i) {
    if (i > 0) text += ",";
    text += R"({"hash":")" + std::to_string(100000 + i) + R"(","type":"skin","name":"Skin )" + std::to_string(i) +
            R"(","model":"default","is_public":true,"uploader_name":"member","created_at":"2026-12-19T10:00:00Z",)"
            R"("url":"/textures/)" + std::to_string(i) + R"(.png","collected":true})";
  }
  return text + "]";
}

struct Setting : bench::PlatformFake {
  std::vector<fs::path> pictures;

  Setting() : PlatformFake("wardrobe", wardrobe_text()) {
    // An ofstream makes no parent directories, so the tree has to exist before the first picture
    // and the index are written.
    fs::create_directories(root / "data" / "skin-backups" / "textures");
    // The fixed seed gives the same pictures on every run, which keeps runs comparable.
    std::mt19937 bits(7);
    account::LocalSkinBackupIndex index;
    for (std::size_t i = 0; i < kBackups; ++i) {
      std::vector<std::uint8_t> rgba(64 * 64 * 4);
      // The mask keeps the high four bits, so a channel takes one of 16 values from 0 to 240.
      for (std::uint8_t& byte : rgba) byte = static_cast<std::uint8_t>(bits() & 0xF0);
      auto png = utils::image::encode_png_texture(rgba, 64, 64).value();
      // Sixteen hex digits and the terminator. Ids count from 1, so the last of 500 ends in 1f4;
      // the file name and the index entry share the id.
      char id[17];
      std::snprintf(id, sizeof id, "%016zx", i + 1);
      const fs::path path = root / "data" / "skin-backups" / "textures" / (std::string(id) + ".png");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      pictures.push_back(path);
      index.backups.push_back({id, "Alex:OFFLINE:x", "Alex", account::SkinModel::Default, "2026-12-19T10:00:00+00:00"});
    }
    std::ofstream(root / "data" / "skin-backups" / "index.json") << codec::encode_pretty(index).value();
  }
};

// Built at the first call and shared by both benchmarks, which call it before their timed loops,
// so writing the pictures is never measured.
Setting& setting() {
  static Setting s;
  return s;
}

void BM_Wardrobe(benchmark::State& state) {
  Setting& s = setting();
  auto rt = bench::bench_runtime();
  shell::App app = bench::bench_app(s.root / "home", *rt);
  s.sign_in_member(app, *rt);
  app.handle().managed().emplace<account::AccountSite>(account::AccountSite{
      s.root / "data", s.root / "data" / "olvex.account.json", account::TokenCipher(account::TokenCipher::Key{})});
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto listed = rt->block_on(account::helpers::vkelm::retrieve_vkelm_wardrobe(app.handle(), std::nullopt, std::nullopt));
    // The order matters: each dereference relies on the test before it. A full answer has 500 +
    // 500 = 1000 entries.
    if (!listed || !*listed || (*listed)->size() != kBackups + kPlatformTextures) state.SkipWithError("wardrobe failed");
    record(state, "wardrobe", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_DecodeAndHash(benchmark::State& state) {
  Setting& s = setting();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t made = 0;
    for (const fs::path& path : s.pictures) {
      auto bytes = utils::read_regular_file(path, 4 << 20);
      // A picture that cannot be read or decoded is passed over here and then caught by the count
      // below.
      if (!bytes) continue;
      const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
      auto image = utils::image::decode_image(data);
      if (!image) continue;
      const std::string hash = account::texture_content_hash(*image);
      const std::string url = "data:image/png;base64," + utils::image::base64_encode(data);
      // Nothing else uses the two strings; without these calls the compiler could drop the work
      // being timed.
      benchmark::DoNotOptimize(hash);
      benchmark::DoNotOptimize(url);
      ++made;
    }
    if (made != kBackups) state.SkipWithError("reference failed");
    record(state, "reference", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK(BM_DecodeAndHash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Wardrobe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double mean(const std::string& name) { return g_times.mean(name); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both means must be above zero, which also guards the division. Means of 30 ms and 20 ms print
  // 1.50x.
  if (mean("wardrobe") > 0 && mean("reference") > 0) {
    std::printf("wardrobe of %zu backups and %zu platform textures: %.2fx the decoding and hashing alone\n", kBackups,
                kPlatformTextures, mean("wardrobe") / mean("reference"));
  }
  return 0;
}
