// Reading a generated stored remote modpack of 10,000 files (pretty form, about 3 MB) with the
// channel records, beside nlohmann-json parsing the same text in the same run; the remote cache
// of a channel update of 2,000 downloaded files, as the apply reads it back; and the canonical
// compact form of 10,000 file changes, which plan hashes are computed over.
// Compare the pair's bytes per second; nothing here asserts a speed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/api.hpp"

namespace {

using namespace olvex::instance::modpack_update;

std::string hex40(std::uint64_t seed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Unsigned overflow wraps here by design. The digit comes from the top four bits because the
    // low bits of such a generator repeat after few steps. Seed 0 steps to 1442695040888963407,
    // whose top four bits are 1, so hex40(0) starts with "1".
    out[i] = kDigits[(seed >> 60) & 15];
  }
  return out;
}

// Built on the first call and then kept. The record benchmark and the nlohmann one read this same
// string, which is what makes their bytes per second comparable.
const std::string& remote_text() {
  static const std::string text = [] {
    StoredRemoteModpack remote;
    remote.version_id = "4242";
    remote.label = "Kelm Pack 3.1";
    remote.game_version = "1.20.1";
    remote.loader = {olvex::instance::ModLoaderType::Fabric, "0.15.11"};
    remote.rules = {{"config", RuleKind::Dir, RuleState::Ignore}, {"mods/old.jar", RuleKind::File, RuleState::Delete}};
    remote.rules_manifest = true;
    for (std::uint64_t i = 0; i < 10000; ++i) {
      StoredRemoteFile file;
      file.path = "mods/pack-module-" + std::to_string(i) + "-fabric-1.20.1.jar";
      file.key = {hex40(i), 100000 + i * 37};
      // Mixes two source kinds so that decoding takes both paths: files 0, 3, 6 and so on are
      // listed under overrides/, 3,334 in all, and the other 6,666 come from the pack.
      if (i % 3 == 0) {
        file.source.value = StoredFileSource::Listed{"overrides/" + file.path, true};
      } else {
        file.source.value = StoredFileSource::Pack{4242};
      }
      // Every 17th file is disabled, 589 of the 10,000, independently of its source: file 51 is
      // both listed and disabled.
      file.disabled = i % 17 == 0;
      remote.files.push_back(std::move(file));
    }
    return *olvex::codec::encode_pretty(remote);
  }();
  return text;
}

void BM_RemoteModpackRecords(benchmark::State& state) {
  const std::string& text = remote_text();
  for (auto _ : state) {
    // A fresh object for each pass, so no pass decodes into storage left by the one before;
    // building and destroying it counts towards the time.
    StoredRemoteModpack remote;
    if (!olvex::codec::decode_text(text, remote)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(remote);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RemoteModpackRecords)->Unit(benchmark::kMillisecond);

// What a channel version of 2,000 object storage downloads leaves in its remote cache.
const std::string& download_remote_text() {
  static const std::string text = [] {
    StoredRemoteModpack remote;
    remote.version_id = "42";
    remote.label = "4.2";
    remote.game_version = "1.20.1";
    remote.loader = {olvex::instance::ModLoaderType::Fabric, "0.15.11"};
    remote.rules_manifest = true;
    for (std::uint64_t i = 0; i < 2000; ++i) {
      StoredRemoteFile file;
      file.path = "config/bench/file-" + std::to_string(i) + ".dat";
      file.key = {hex40(i), 4096 + i * 7};
      olvex::tasks::net::DownloadParam param;
      // The address ends in the file's own generated hash, so all 2,000 records carry different
      // URLs. Nothing is fetched; the URL and the retry policy are there to be written and read
      // back.
      param.src = *olvex::utils::url::Url::parse("https://objects.kelm.example/files/" + file.key.sha1);
      param.transfer_options.retry_policy = olvex::tasks::net::DownloadRetryPolicy::resumable(3);
      file.source.value = StoredFileSource::Download{std::move(param)};
      remote.files.push_back(std::move(file));
    }
    return *olvex::codec::encode_pretty(remote);
  }();
  return text;
}

// Same loop as BM_RemoteModpackRecords, but each file here carries a whole download parameter, so
// compare the two by bytes per second and not by time, as the file counts and texts differ.
void BM_RemoteModpackDownloadRecords(benchmark::State& state) {
  const std::string& text = download_remote_text();
  for (auto _ : state) {
    StoredRemoteModpack remote;
    if (!olvex::codec::decode_text(text, remote)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(remote);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RemoteModpackDownloadRecords)->Unit(benchmark::kMillisecond);

void BM_RemoteModpackNlohmannReference(benchmark::State& state) {
  const std::string& text = remote_text();
  for (auto _ : state) {
    // Builds a generic JSON tree and fills no typed records, so it does less than the decode it is
    // set beside. It throws on bad text, where decode_text reports failure through its result.
    auto parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RemoteModpackNlohmannReference)->Unit(benchmark::kMillisecond);

void BM_FileChangesCanonicalCompact(benchmark::State& state) {
  std::vector<FileChange> changes;
  for (std::uint64_t i = 0; i < 10000; ++i) {
    // The index varies the optional parts: odd entries carry a number and even ones none, and
    // every fifth has the last flag set. Entry 3 has the number 3 and no flag, entry 10 the flag
    // and no number.
    changes.push_back({"config/module-" + std::to_string(i) + ".toml", ChangeKind::Update, FileKey{hex40(i), i * 11},
                       i % 2 ? std::optional<std::uint64_t>(i) : std::nullopt, i % 5 == 0});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = olvex::codec::encode_compact(changes);
    // The size is known only after encoding. The input never changes, so the last pass's size
    // stands for all of them in the byte count below.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FileChangesCanonicalCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
