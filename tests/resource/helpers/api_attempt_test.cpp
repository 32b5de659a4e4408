// The walk over the sources against loopback fakes of the official CurseForge API and the
// mirror: which sources are asked for each turn, what ends the walk, and what an attempt that
// could not be built reports.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "tasks/net/shared_clients.hpp"

namespace olvex::resource::helpers {
namespace {

using enum ResourceApiSource;
using test::http::json_reply;
using test::http::status_reply;

// Filled by the callbacks that walk() hands to walk_sources, in the order they are called.
// `failed` and `details` grow together, so details[i] tells why failed[i] failed.
struct Seen {
  std::vector<ResourceApiSource> answered;
  std::vector<ResourceApiSource> failed;
  std::vector<std::string> details;
  int sends = 0;
};

// `turns` needs an entry for each source the walk reaches, since prepare looks it up with at(),
// which throws on a missing key.
struct Script {
  std::map<ResourceApiSource, SourceTurn> turns;
  // The sources whose request is left unset.
  std::vector<ResourceApiSource> unbuilt;
  // Returned by the answered callback: true ends the walk, false lets it go on to the next source
  // even after a good answer.
  bool first_answer_ends = false;
};

// The callbacks hold references to `seen` and `script`, which live in this coroutine's frame until
// the walk has been awaited to its end. The parameters are taken by value because a reference to a
// caller's temporary could dangle once the coroutine is suspended.
boost::asio::awaitable<Seen> walk(tasks::net::HttpClient client, Script script) {
  Seen seen;
  SourceWalk plan{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        asked.url = curseforge::curseforge_api_base(source) + "/ping";
        if (std::find(script.unbuilt.begin(), script.unbuilt.end(), source) == script.unbuilt.end()) {
          asked.request = build_api_request(asked.url, PlainPayload{});
        }
        return script.turns.at(source);
      },
      .read = [](std::string_view) -> json::Status { return utils::ok; },
      .options = {.before_send = [&seen] { ++seen.sends; }, .raw_body = false},
      .answered = [&](ResourceApiSource source) {
        seen.answered.push_back(source);
        return script.first_answer_ends;
      },
      .failed =
          [&](ResourceApiSource source, const std::string&, const AttemptFailure& failure) {
            seen.failed.push_back(source);
            // A built request gives its status, so a 503 reads "503" and a failure with no status
            // reads "0"; an unbuilt one gives the reason instead.
            seen.details.push_back(failure.built ? std::to_string(failure.status.value_or(0)) : failure.detail);
          },
  };
  auto walking = walk_sources(std::move(client), {Official, Mcim}, std::move(plan));
  co_await std::move(walking);
  co_return seen;
}

class WalkSourcesTest : public testing::PlatformFakesTest {};

TEST_F(WalkSourcesTest, EachTurnAsksPassesOrStops) {
  curseforge.route("/v1/ping", json_reply("{}"));
  mirror.route("/curseforge/v1/ping", status_reply(503));
  struct Case {
    const char* name;
    Script script;
    std::vector<ResourceApiSource> answered;
    std::vector<ResourceApiSource> failed;
    std::vector<std::string> details;
    int sends;
  };
  // The official fake answers well and the mirror gives 503, so in these rows a sent request to
  // the first lands in `answered` and one to the second in `failed`.
  const Case cases[] = {
      {"both asked", {{{Official, SourceTurn::Ask}, {Mcim, SourceTurn::Ask}}}, {Official}, {Mcim}, {"503"}, 2},
      {"the answer ends the walk",
       {{{Official, SourceTurn::Ask}, {Mcim, SourceTurn::Ask}}, {}, true},
       {Official},
       {},
       {},
       1},
      {"a passed source is not asked", {{{Official, SourceTurn::Pass}, {Mcim, SourceTurn::Ask}}}, {}, {Mcim}, {"503"}, 1},
      {"a stop asks nothing more", {{{Official, SourceTurn::Stop}, {Mcim, SourceTurn::Ask}}}, {}, {}, {}, 0},
      {"an unbuilt request fails unsent and the next source is asked",
       {{{Official, SourceTurn::Ask}, {Mcim, SourceTurn::Ask}}, {Official}},
       {},
       {Official, Mcim},
       {"the URL does not parse", "503"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes keep their requests from case to case, so each case is judged by the growth alone.
    const std::size_t official_before = curseforge.requests().size();
    const std::size_t mirror_before = mirror.requests().size();
    const Seen seen = run(walk(handle().state<tasks::net::ApiClient>().client, c.script));
    EXPECT_EQ(seen.answered, c.answered);
    EXPECT_EQ(seen.failed, c.failed);
    EXPECT_EQ(seen.details, c.details);
    EXPECT_EQ(seen.sends, c.sends);
    // Checks the client's own count of sends against what reached the two servers.
    EXPECT_EQ(curseforge.requests().size() + mirror.requests().size() - official_before - mirror_before,
              static_cast<std::size_t>(c.sends));
  }
}

}  // namespace
}  // namespace olvex::resource::helpers
