// Reading and writing the launcher's largest routine JSON documents (an asset index and the
// version manifest) with the JSON kit, against nlohmann-json on the same input in the same run.
// Each pair reports bytes per second; the ratio of the two is what matters.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"
#include "utils/json/writer.hpp"

namespace bench_records {

// Filled on two routes that must agree: by the codec through the record definitions below, and by
// nlohmann-json through the from_json overloads. A field added to one of these structs needs an
// entry in both.
struct AssetObject {
  std::string hash;
  std::uint64_t size = 0;
};
OLVEX_RECORD_DECLARE(AssetObject)
struct AssetIndex {
  olvex::json::OrderedMap<AssetObject> objects;
};
OLVEX_RECORD_DECLARE(AssetIndex)

struct Latest {
  std::string release;
  std::string snapshot;
};
OLVEX_RECORD_DECLARE(Latest)
struct VersionEntry {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string release_time;
  std::string sha1;
  // The zero is what remains when the JSON has no "complianceLevel".
  std::uint32_t compliance_level = 0;
};
OLVEX_RECORD_DECLARE(VersionEntry)
struct Manifest {
  Latest latest;
  std::vector<VersionEntry> versions;
};
OLVEX_RECORD_DECLARE(Manifest)

OLVEX_RECORD_DEFINE(AssetObject, "AssetIndexItem", Lenient, field("hash", &AssetObject::hash, Required),
                    field("size", &AssetObject::size, Required));
OLVEX_RECORD_DEFINE(AssetIndex, "AssetIndex", Lenient, field("objects", &AssetIndex::objects, Required));
OLVEX_RECORD_DEFINE(Latest, "LatestVersion", Lenient, field("release", &Latest::release, Required),
                    field("snapshot", &Latest::snapshot, Required));
// The strings are the JSON keys and may differ from the member names, as "releaseTime" does from
// release_time. They must match the keys used in from_json below.
OLVEX_RECORD_DEFINE(VersionEntry, "GameVersion", Lenient, field("id", &VersionEntry::id, Required),
                    field("type", &VersionEntry::type, Required), field("url", &VersionEntry::url, Required),
                    field("time", &VersionEntry::time, Required),
                    field("releaseTime", &VersionEntry::release_time, Required),
                    field("sha1", &VersionEntry::sha1, Required),
                    field("complianceLevel", &VersionEntry::compliance_level, Defaulted));
OLVEX_RECORD_DEFINE(Manifest, "VersionManifest", Lenient, field("latest", &Manifest::latest, Required),
                    field("versions", &Manifest::versions, Required));

// The same records read through nlohmann-json (parse, then convert).
void from_json(const nlohmann::json& j, AssetObject& o) {
  // at() throws when the key is missing, the counterpart of Required in the record. nlohmann-json
  // finds these overloads by argument-dependent lookup, so they must stay in the namespace of the
  // structs.
  j.at("hash").get_to(o.hash);
  j.at("size").get_to(o.size);
}
void from_json(const nlohmann::json& j, Latest& l) {
  j.at("release").get_to(l.release);
  j.at("snapshot").get_to(l.snapshot);
}
void from_json(const nlohmann::json& j, VersionEntry& v) {
  j.at("id").get_to(v.id);
  j.at("type").get_to(v.type);
  j.at("url").get_to(v.url);
  j.at("time").get_to(v.time);
  j.at("releaseTime").get_to(v.release_time);
  j.at("sha1").get_to(v.sha1);
  // The one optional key: find() does not throw, and an entry without it keeps the 0 from the
  // struct.
  if (auto it = j.find("complianceLevel"); it != j.end()) it->get_to(v.compliance_level);
}

}  // namespace bench_records

namespace {

using namespace bench_records;

// A file that cannot be opened yields an empty string rather than an error here; parsing that text
// is what then fails.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(OLVEX_TEST_DATA_DIR) + "/mojang/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file is read on the first call and kept. Callers fetch the text before their timing loop, so
// disk access is not measured.
const std::string& asset_text() {
  static const std::string text = read_file("asset_index_1.12.json");
  return text;
}
const std::string& manifest_text() {
  static const std::string text = read_file("version_manifest_v2.json");
  return text;
}

void parse_value(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = olvex::json::parse(text);
    if (!value) state.SkipWithError("parse failed");
    // Keeps the compiler from dropping a parse whose result is otherwise unused.
    benchmark::DoNotOptimize(value);
  }
  // Total input over all iterations: 10 iterations over a text of 200,000 bytes report 2,000,000
  // bytes, which the library divides by the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Needs no check of the result because nlohmann-json throws on invalid text. The ordered variant
// keeps object keys in the order of the file.
void parse_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each pair gets the very same text, so the ratio of their speeds compares the parsers alone.
void BM_AssetIndexParseValue(benchmark::State& s) { parse_value(s, asset_text()); }
void BM_AssetIndexParseNlohmann(benchmark::State& s) { parse_nlohmann(s, asset_text()); }
void BM_ManifestParseValue(benchmark::State& s) { parse_value(s, manifest_text()); }
void BM_ManifestParseNlohmann(benchmark::State& s) { parse_nlohmann(s, manifest_text()); }

void BM_AssetIndexDecodeRecord(benchmark::State& state) {
  const std::string& text = asset_text();
  for (auto _ : state) {
    // A new record for each iteration, so nothing is left over from the last one; building and
    // destroying it is part of the time.
    AssetIndex index;
    if (!olvex::codec::decode_text(text, index)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Works in two steps, as the library requires: the text becomes a tree of values, then each entry
// is copied into the record.
void BM_AssetIndexDecodeNlohmann(benchmark::State& state) {
  const std::string& text = asset_text();
  for (auto _ : state) {
    const auto j = nlohmann::json::parse(text);
    AssetIndex index;
    // The default nlohmann::json sorts object keys, so the entries arrive in key order, not in the
    // order of the file. get<AssetObject>() goes through from_json above.
    for (const auto& [name, object] : j.at("objects").items()) {
      index.objects.insert_or_assign(name, object.get<AssetObject>());
    }
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ManifestDecodeRecord(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    Manifest manifest;
    if (!olvex::codec::decode_text(text, manifest)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ManifestDecodeNlohmann(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    const auto j = nlohmann::json::parse(text);
    Manifest manifest;
    j.at("latest").get_to(manifest.latest);
    // The vector conversion calls from_json for each VersionEntry, so one entry lacking a required
    // key throws for the whole manifest.
    j.at("versions").get_to(manifest.versions);
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The manifest is decoded once, ahead of the loop, so that only the encoding is timed.
void BM_ManifestWritePretty(benchmark::State& state) {
  Manifest manifest;
  (void)olvex::codec::decode_text(manifest_text(), manifest);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = olvex::codec::encode_pretty(manifest);
    // The rate is based on the length of the text produced, not of the file read. The record does
    // not change, so the last length stands for each iteration.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ManifestWritePrettyNlohmann(benchmark::State& state) {
  // This side writes from a tree of values, while the benchmark above writes from a typed record.
  const auto j = nlohmann::ordered_json::parse(manifest_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The argument 2 asks for line breaks and an indent of two spaces per level; without it dump()
    // gives a single line.
    auto text = j.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_AssetIndexWritePretty(benchmark::State& state) {
  // Parsed once and dereferenced without a check, so the asset index must be valid JSON. Unlike
  // the manifest, it is written from a generic value and not from a record, so both sides of this
  // pair start from a tree.
  const auto value = *olvex::json::parse(asset_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = olvex::json::to_pretty_string(value);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_AssetIndexWritePrettyNlohmann(benchmark::State& state) {
  const auto j = nlohmann::ordered_json::parse(asset_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = j.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Many short lines, each from a writer of its own, as a task group's events are written: 4,000
// lines of a small nested object.
void BM_EventLinesWrite(benchmark::State& state) {
  constexpr int kLines = 4000;
  // Declared outside the loops and only cleared, so that in practice its buffer is reused and
  // later lines do not pay for an allocation.
  std::string line;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Holds the bytes of a single iteration, since the count is multiplied by the iterations at
    // the end. Without the reset, three iterations would report 9 times one pass instead of 3.
    bytes = 0;
    for (int i = 0; i < kLines; ++i) {
      line.clear();
      // The writer appends to line, so line has to be cleared before and must outlive it.
      olvex::json::Writer w(line);
      w.begin_object();
      w.key("event");
      w.string("task-created");
      w.key("payload");
      w.begin_object();
      w.key("taskId");
      w.u64(static_cast<std::uint64_t>(i));
      w.key("payload");
      w.begin_object();
      w.key("src");
      w.string("http://127.0.0.1:8080/objects/ab/ab0123456789abcdef0123456789abcdef01234567");
      // These three calls close the inner payload, the outer payload and the event, in that order;
      // each begin_object above needs its own end.
      w.end_object();
      w.end_object();
      w.end_object();
      bytes += line.size();
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

// Registered in the order they are to run, with the two sides of each pair next to each other, so
// both meet similar machine conditions.
BENCHMARK(BM_EventLinesWrite);
BENCHMARK(BM_AssetIndexParseValue);
BENCHMARK(BM_AssetIndexParseNlohmann);
BENCHMARK(BM_ManifestParseValue);
BENCHMARK(BM_ManifestParseNlohmann);
BENCHMARK(BM_AssetIndexDecodeRecord);
BENCHMARK(BM_AssetIndexDecodeNlohmann);
BENCHMARK(BM_ManifestDecodeRecord);
BENCHMARK(BM_ManifestDecodeNlohmann);
BENCHMARK(BM_ManifestWritePretty);
BENCHMARK(BM_ManifestWritePrettyNlohmann);
BENCHMARK(BM_AssetIndexWritePretty);
BENCHMARK(BM_AssetIndexWritePrettyNlohmann);

BENCHMARK_MAIN();
