#pragma once
// Desktop notifications. There is no notification daemon connection at this layer: each
// notification is written to standard error and kept so that tests can read it.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace olvex::platform {

struct Notification {
  std::string title;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns at once; delivery is not confirmed.
  virtual void notify(const Notification& notification) = 0;
};

class RecordingNotifier final : public Notifier {
 public:
  // `out` receives one line per notification; null writes nothing.
  explicit RecordingNotifier(std::ostream* out);
  RecordingNotifier();  // standard error

  void notify(const Notification& notification) override;
  std::vector<Notification> sent() const;

 private:
  std::ostream* out_;
  mutable std::mutex mutex_;
  std::vector<Notification> sent_;
};

}  // namespace olvex::platform
