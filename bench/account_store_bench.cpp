// The account store's load and save beside the picture work they cannot avoid: 50 players
// (a 64x64 skin and a 64x32 cape each) and 5 skins of 1024x1024, each store saved (every
// picture PNG-encoded, tokens protected, the file replaced atomically) and loaded (every
// picture decoded), next to decoding and encoding the same pictures with utils/image in the
// same run. The goal is at most 1.3 times the picture work. The player list of the 50 players
// (one read of the file for the servers, two avatar layers per player) is set against one load
// plus the avatar encodes, with a goal of at most 2 times. The ratios are printed at the end.
//
//   TMPDIR=/dev/shm build/dev/bench/bench_account_store_bench [--benchmark_filter=...]
//
// The files go to $TMPDIR: every save makes the store durable (the atomic write syncs the file
// and its folder), so on a disk a small store measures the disk's sync rather than the work.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "account/account_file.hpp"
#include "account/player_view.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/image/texture_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;
using account::AccountInfo;
using account::PlayerInfo;
using account::Texture;
using account::TextureType;
using utils::image::TextureImage;

std::map<std::string, std::pair<double, std::uint64_t>> g_seconds;

void record(const std::string& name, double seconds) {
  auto& [total, count] = g_seconds[name];
  total += seconds;
  ++count;
}

double mean(const std::string& name) { return g_seconds[name].first / static_cast<double>(g_seconds[name].second); }

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "olvex-account-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A skin as players draw them: flat areas with some shading, a transparent part.
TextureImage picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      const unsigned region = (x * 8 / w) + (y * 8 / h) * 8;
      p[0] = static_cast<std::uint8_t>(region * 37 + random() % 8);
      p[1] = static_cast<std::uint8_t>(region * 91 + random() % 8);
      p[2] = static_cast<std::uint8_t>(region * 13);
      p[3] = region % 7 == 0 ? 0 : 255;
    }
  }
  return TextureImage::from_rgba(w, h, std::move(rgba)).value();
}

AccountInfo store_of(std::uint32_t players, std::uint32_t skin_size, bool capes) {
  AccountInfo info = AccountInfo::default_store();
  for (std::uint32_t i = 0; i < players; ++i) {
    PlayerInfo player;
    player.name = "Player" + std::to_string(i);
    player.uuid = utils::Uuid::v5(utils::Uuid{}, player.name);
    player.player_type = account::PlayerType::Microsoft;
    player.access_token = std::string(600, 'a');
    player.refresh_token = std::string(400, 'r');
    player.gen_id();
    Texture skin;
    skin.image = picture(skin_size, skin_size, i);
    player.textures.push_back(std::move(skin));
    if (capes) {
      Texture cape;
      cape.texture_type = TextureType::Cape;
      cape.image = picture(64, 32, i + 1000);
      player.textures.push_back(std::move(cape));
    }
    info.players.push_back(std::move(player));
  }
  return info;
}

struct Fixture {
  fs::path dir = make_temp_dir();
  account::TokenCipher cipher{account::TokenCipher::Key{}};
  AccountInfo many = store_of(50, 64, true);
  AccountInfo large = store_of(5, 1024, false);
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const AccountInfo& store_for(std::int64_t which) { return which == 0 ? fixture().many : fixture().large; }
std::string label(std::int64_t which) { return which == 0 ? "50 players" : "5 large skins"; }

template <class F>
void timed(benchmark::State& state, const std::string& name, F&& body) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    record(name, seconds);
  }
}

void BM_Save(benchmark::State& state) {
  const AccountInfo& info = store_for(state.range(0));
  const fs::path path = fixture().dir / ("save-" + std::to_string(state.range(0)) + ".json");
  timed(state, "save " + label(state.range(0)), [&] {
    if (!account::save_account_info(info, path, fixture().cipher)) state.SkipWithError("save failed");
  });
}

void BM_Load(benchmark::State& state) {
  const fs::path path = fixture().dir / ("load-" + std::to_string(state.range(0)) + ".json");
  (void)account::save_account_info(store_for(state.range(0)), path, fixture().cipher);
  timed(state, "load " + label(state.range(0)), [&] {
    auto loaded = account::load_account_info(path, fixture().cipher, 0);
    if (loaded.origin != account::AccountLoadOrigin::Stored) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  });
}

// The pictures alone: each encoded to PNG and decoded back, as a save and a load must.
void BM_PicturesOnly(benchmark::State& state) {
  const AccountInfo& info = store_for(state.range(0));
  timed(state, "pictures " + label(state.range(0)), [&] {
    for (const PlayerInfo& player : info.players) {
      for (const Texture& texture : player.textures) {
        auto png = utils::image::encode_png_texture(texture.image.pixels(), texture.image.width(), texture.image.height());
        auto back = utils::image::decode_image(*png);
        benchmark::DoNotOptimize(back);
      }
    }
  });
}

void BM_ListPlayers(benchmark::State& state) {
  const fs::path path = fixture().dir / "list.json";
  (void)account::save_account_info(fixture().many, path, fixture().cipher);
  timed(state, "list", [&] {
    const AccountInfo on_disk = account::read_account_info(path, fixture().cipher);
    auto views = account::players_to_front_end(fixture().many.players, on_disk.auth_servers);
    benchmark::DoNotOptimize(views);
  });
}

// One load and the avatar layers encoded, without cutting them.
void BM_LoadPlusAvatarEncodes(benchmark::State& state) {
  const fs::path path = fixture().dir / "list.json";
  (void)account::save_account_info(fixture().many, path, fixture().cipher);
  const TextureImage layer = picture(36, 36, 7);
  timed(state, "load + avatar encodes", [&] {
    const AccountInfo on_disk = account::read_account_info(path, fixture().cipher);
    benchmark::DoNotOptimize(on_disk);
    for (std::size_t i = 0; i < 2 * fixture().many.players.size(); ++i) {
      auto text = utils::image::texture_image_serialize(layer);
      benchmark::DoNotOptimize(text);
    }
  });
}

}  // namespace

BENCHMARK(BM_Save)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturesOnly)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPlayers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPlusAvatarEncodes)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string which : {"50 players", "5 large skins"}) {
    if (g_seconds.count("save " + which) && g_seconds.count("load " + which) && g_seconds.count("pictures " + which)) {
      std::printf("%s: save + load at %.2fx the picture encode + decode (goal <= 1.3x)\n", which.c_str(),
                  (mean("save " + which) + mean("load " + which)) / mean("pictures " + which));
    }
  }
  if (g_seconds.count("list") && g_seconds.count("load + avatar encodes")) {
    std::printf("player list of 50: %.2fx one load plus the avatar encodes (goal <= 2x)\n",
                mean("list") / mean("load + avatar encodes"));
  }
  fixture();
  return 0;
}
