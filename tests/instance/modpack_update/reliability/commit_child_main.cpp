// The program the kill tests start and kill: it runs one file operation of a modpack update on
// an instance laid out by the test, every mutation through a FileOps that sends SIGKILL to
// this process at the step asked for, and writes how many steps the operation took.
//
//   olvex_commit_child <recover|rollback|commit> <instance folder> <kill step, 0: none> <steps file>
//                      [<port> | <cache folder>]
//
// "commit" applies the crash tests' update with its new files served by the fake on
// 127.0.0.1:<port>, or copied from the cached copies in <cache folder> (an absolute path). Exit 0: the operation succeeded; 1: it answered an error (printed); 2:
// bad arguments.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "instance/helpers/refresh_test_support.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/reliability/commit_fixture.hpp"
#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "support/kill_at_step_file_ops.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;
using namespace olvex::instance::modpack_update;

// The application the rollback and the commit need (the lock and running-game check, the
// runtime), outside any test.
class ChildApp : public instance::helpers::testing::InstanceAppTest {
 public:
  void TestBody() override {}
  using InstanceAppTest::handle;
  using InstanceAppTest::run;
  runtime::Runtime& runtime() { return *shell_.runtime; }
};

int answer(bool good, const std::string& error) {
  if (good) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <recover|rollback|commit> <instance> <kill step> <steps file> [<port>]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path instance_dir = argv[2];
  olvex::test::KillAtStepFileOps ops(std::strtoull(argv[3], nullptr, 10));
  const fs::path steps_file = argv[4];
  int code = 2;
  if (mode == "recover") {
    auto outcome = recover_interrupted_update(instance_dir, ops);
    code = answer(outcome.has_value(), outcome ? "" : outcome.error());
  } else if (mode == "rollback") {
    ChildApp app;
    auto rolled = rollback_last_update(app.handle(), instance_dir, reliability::kInstanceId, ops);
    code = answer(rolled.has_value(), rolled ? "" : rolled.error());
  } else if (mode == "commit" && argc >= 6) {
    ChildApp app;
    apply::testing::FakeApplyHost host(app.runtime());
    host.concurrency = 1;
    // A port: the loopback fake serves the new files; a path: cached copies lie there.
    const std::string from = argv[5];
    const auto input = from.starts_with("/")
                           ? reliability::fixture_commit_input(instance_dir, {fs::path(from), std::nullopt})
                           : reliability::fixture_commit_input(instance_dir, {std::nullopt, "http://127.0.0.1:" + from});
    auto done = app.run(apply::modpack_update_commit(host, input, ops));
    code = answer(done.has_value(), done ? "" : done.error().message);
  }
  std::ofstream(steps_file) << ops.steps() << "\n";
  return code;
}
