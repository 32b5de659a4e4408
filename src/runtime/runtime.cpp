#include "runtime/runtime.hpp"

#include <sched.h>

#include <system_error>

#include "runtime/blocking_pool.hpp"
#include "runtime/fatal.hpp"

namespace olvex::runtime {

namespace asio = boost::asio;

namespace {
thread_local Runtime* t_current_runtime = nullptr;

// The processors this process may run on (a CPU set or affinity mask can leave fewer than the
// machine has): a worker beyond those never runs beside the others, and still costs its stack
// and an allocator arena of its own.
std::size_t default_worker_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    if (const int n = CPU_COUNT(&allowed); n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}
}  // namespace

std::string olvex_message(const RuntimeError& error) { return error.detail; }

Runtime::Runtime(Options options)
    : options_(options),
      tracker_(std::make_shared<detail::WorkTracker>()),
      registry_(std::make_shared<detail::TaskRegistry>()),
      io_(std::make_unique<asio::io_context>()) {
  if (options_.workers == 0) options_.workers = default_worker_count();
  if (options_.max_blocking_threads == 0) options_.max_blocking_threads = 1;
  blocking_ = std::make_unique<BlockingPool>(
      BlockingPool::Options{options_.max_blocking_threads, options_.blocking_keep_alive}, tracker_);
}

utils::Result<std::unique_ptr<Runtime>, RuntimeError> Runtime::create(Options options) {
  std::unique_ptr<Runtime> runtime;
  try {
    runtime.reset(new Runtime(options));
  } catch (const std::exception& e) {
    return utils::fail(RuntimeError{e.what()});
  }
  if (auto started = runtime->start(); !started) return utils::fail(std::move(started).error());
  return runtime;
}

utils::Result<void, RuntimeError> Runtime::start() {
  keep_running_.emplace(io_->get_executor());
  try {
    workers_.reserve(options_.workers);
    idle_ = std::make_unique<detail::IdleWorkers>(
        options_.workers, [this](std::size_t index) { workers_.emplace_back([this, index] { worker_main(index); }); });
    // The others start as work needs them.
    idle_->start_first();
  } catch (const std::system_error& e) {
    // Leave nothing half-built behind.
    shutdown();
    return utils::fail(RuntimeError{e.what()});
  }
  return {};
}

Runtime& Runtime::global() {
  static Runtime* const instance = [] {
    auto built = create();
    if (!built) fatal("Failed building the Runtime: " + olvex_message(built.error()));
    // Never destroyed: work still running at exit ends with the process.
    return std::move(built).value().release();
  }();
  return *instance;
}

Runtime* Runtime::current() noexcept { return t_current_runtime; }

Runtime::~Runtime() { shutdown(); }

Runtime::Executor Runtime::executor() const noexcept {
  return Executor(io_->get_executor(), tracker_.get());
}

void Runtime::worker_main(std::size_t index) {
  t_current_runtime = this;
  idle_->arrive();
  for (;;) {
    try {
      idle_->serve(*io_, index);
      break;
    } catch (...) {
      // Task bodies catch everything; a throwing raw handler must not take a worker down.
    }
  }
  t_current_runtime = nullptr;
}

void Runtime::shutdown() {
  std::lock_guard lock(shutdown_mutex_);
  if (shut_down_) return;
  if (on_worker_thread()) fatal("a runtime cannot be shut down from one of its own workers");
  shut_down_ = true;
  accepting_.store(false, std::memory_order_release);

  registry_->close_and_abort_all();
  if (started_workers() > 0) registry_->wait_empty_for(options_.shutdown_grace);

  keep_running_.reset();
  io_->stop();
  // After this no worker is started any more, so every thread in workers_ is joined.
  if (idle_) idle_->stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  blocking_->shutdown();
  // Whatever is still queued (frames of tasks that ignored the abort) is destroyed here, which
  // lets those tasks join as cancelled.
  io_.reset();
}

}  // namespace olvex::runtime
