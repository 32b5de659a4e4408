// The friend-message stream reader: 20 MB of friend-message blocks handed over in 1,400-byte
// pieces (a TCP segment's worth), beside eventsource-parser in Node on the same bytes in the
// same run. Goal: Node's rate or better.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_stream.hpp"
#include "support/timing.hpp"
#include "utils/json/value.hpp"

namespace {

// The Node script gets this size on its command line too, so a change here reaches both readers.
constexpr std::size_t kPiece = 1400;

// Friend messages with Chinese text (three-byte characters split across pieces), now and then
// a keep-alive comment and an event of another type.
std::string generated_stream() {
  std::string body;
  body.reserve(21 << 20);
  // The loop ends at the first size of 20 MiB or more, and one round adds only a few hundred
  // bytes, so the 21 MiB reserved above is never outgrown.
  for (std::size_t i = 0; body.size() < (std::size_t{20} << 20); ++i) {
    body += "data: {\"type\":\"friend_message\",\"message\":{\"id\":" + std::to_string(i) +
            ",\"sender_id\":42,\"receiver_id\":7,\"content\":\"你好，今晚一起上服务器吗？" + std::to_string(i % 97) +
            "\",\"created_at\":\"2026-12-19T20:00:00+00:00\"}}\n\n";
    if (i % 50 == 0) body += ": keep-alive\n\n";
    // This event also carries a "message" object, so only its "type" sets it apart from a friend
    // message.
    if (i % 30 == 0) body += "data: {\"type\":\"presence\",\"message\":{\"id\":1,\"online\":true}}\n\n";
  }
  return body;
}

// The macro must not end in a slash: "/a/data" gives "/a/peers", but "/a/data/" would give
// "/a/data/peers".
std::filesystem::path peers_folder() { return std::filesystem::path(OLVEX_TEST_DATA_DIR).parent_path() / "peers"; }

void FriendStreamAgainstEventsourceParser(benchmark::State& state) {
  const std::string body = generated_stream();
  const auto file = std::filesystem::temp_directory_path() / "olvex-bench-friend-stream.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node opens it.
  std::ofstream(file, std::ios::binary) << body;
  constexpr int kRounds = 5;
  double theirs_ms = 0;
  double theirs_messages = 0;
  if (std::filesystem::exists(peers_folder() / "node_modules" / "eventsource-parser")) {
    const std::string command = "node '" + (peers_folder() / "eventsource_friend_messages.mjs").string() + "' '" +
                                file.string() + "' " + std::to_string(kPiece) + " --time " + std::to_string(kRounds);
    if (FILE* node = ::popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, node) != nullptr) {
        if (auto answer = olvex::json::parse(line); answer && answer->find("ms")) {
          const auto* ms = answer->find("ms");
          // The script's time is divided by its rounds, so this is a mean, while our own figure is
          // a median. With 5 rounds, 400 becomes 80 ms.
          theirs_ms = (ms->is_f64() ? ms->as_f64() : static_cast<double>(ms->as_u64())) / kRounds;
          theirs_messages = static_cast<double>(answer->find("messages")->as_u64());
        }
      }
      ::pclose(node);
    }
  }
  std::vector<double> ours;
  std::size_t messages = 0;
  for (auto _ : state) {
    messages = 0;
    // A new reader for each pass keeps parser state from carrying over, and building it stays
    // outside the timed part.
    olvex::account::helpers::vkelm::FriendStreamReader reader([&](olvex::json::Value message) {
      benchmark::DoNotOptimize(message);
      ++messages;
    });
    ours.push_back(olvex::bench::timed_ms([&] {
      for (std::size_t at = 0; at < body.size(); at += kPiece) {
        // substr shortens the last piece to the bytes that remain.
        if (!reader.feed(std::string_view(body).substr(at, kPiece))) state.SkipWithError("the cap was passed");
      }
    }));
  }
  std::filesystem::remove(file);
  const double mib = static_cast<double>(body.size()) / (1 << 20);
  state.counters["stream_mib"] = mib;
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["ours_ms"] = olvex::bench::median(ours);
  // Milliseconds become seconds here: 20 MiB in 50 ms is 400 MiB/s.
  state.counters["ours_mib_s"] = mib / (olvex::bench::median(ours) / 1000);
  state.counters["eventsource_parser_ms"] = theirs_ms;  // 0: eventsource-parser is not installed
  if (theirs_ms > 0) {
    state.counters["eventsource_parser_mib_s"] = mib / (theirs_ms / 1000);
    state.counters["speedup"] = theirs_ms / olvex::bench::median(ours);
    // A speedup means something only if both sides found the same messages, so differing counts
    // fail the run.
    if (theirs_messages != static_cast<double>(messages)) state.SkipWithError("the readers disagree on the count");
  }
}
BENCHMARK(FriendStreamAgainstEventsourceParser)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
