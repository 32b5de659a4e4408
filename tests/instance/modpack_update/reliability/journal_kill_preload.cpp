// Preloaded into a real launcher by the kill tests: the process kills itself right after its
// Nth write of an update journal (a rename onto ".olvex-update/journal.json" that succeeded), N
// from OLVEX_TEST_KILL_AFTER_JOURNAL. Without the variable it only passes renames on.

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool names_journal(const char* path) {
  constexpr const char kJournal[] = "/.olvex-update/journal.json";
  const std::size_t length = std::strlen(path);
  const std::size_t tail = sizeof(kJournal) - 1;
  return length >= tail && std::strcmp(path + length - tail, kJournal) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = next(from, to);
  if (result == 0 && to != nullptr && names_journal(to)) {
    static std::atomic<int> writes{0};
    const char* limit = std::getenv("OLVEX_TEST_KILL_AFTER_JOURNAL");
    if (limit != nullptr && ++writes == std::atoi(limit)) raise(SIGKILL);
  }
  return result;
}
