#pragma once
// Running one file operation of the update with a crash at every one of its steps, three ways:
// the process stopped there (every later step refused, what is on disk stays), and a power cut
// there, which loses what was not flushed or tears the last write. After each crash the
// journals must read whole or be absent, and whatever recovery follows must leave the
// instance on one side, whole.

#include <cstddef>
#include <functional>
#include <string>

#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::reliability {

enum class CrashKind { Stop, DropUnsynced, TearLastWrite };
std::string crash_name(CrashKind kind);

struct CrashLoop {
  // Lays the state the operation starts from.
  std::function<void()> lay;
  // The operation under test, every mutation through `ops`.
  std::function<void(utils::FileOps& ops)> operation;
  // Checks the state after a crash, or after the operation ran to its end (`finished`: then
  // its own outcome must stand); fails the test through gtest assertions.
  std::function<void(bool finished)> check;
};

// The folder the power-cut model follows (the instance folder). Answers the first change the
// operation made beside its FileOps (empty when none): such a change is not followed by the
// power-cut model, which then drops it at the cut as if it had never been flushed.
std::string crash_at_every_step(const std::string& instance_dir, const CrashLoop& loop);

}  // namespace olvex::instance::modpack_update::reliability
