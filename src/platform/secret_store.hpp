#pragma once
// The user's Secret Service (the desktop's keyring: GNOME Keyring, KWallet's service), through
// libsecret loaded on first use (platform/secret_library.cpp), on the session bus. Each
// operation is bounded as a whole by glib::kSessionBusCallLimit, and blocks its caller: never
// call it from the dispatcher. An operation connects to the service and opens a session with
// it for itself, unless it is made inside in_one_session. An item belongs to a caller only
// when its attributes are exactly the caller's, no more and no fewer, so another program's
// item that shares some of them is never read or written. Nothing here prompts: a locked
// keyring is reported, never unlocked.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace olvex::platform {

// Whether libsecret could be opened (opens it).
bool secret_library_available();

class SecretStore {
 public:
  using Attributes = std::map<std::string, std::string>;
  virtual ~SecretStore() = default;
  // The text secret of the item with exactly these attributes; none when there is no such
  // item. Fails, with the reason, when there is no session bus or service, it does not answer
  // in time, or the item is locked.
  virtual utils::Result<std::optional<std::string>, std::string> lookup(const Attributes& attributes) = 0;
  // Puts the secret into the item with exactly these attributes, made in the default collection
  // when there is none. Fails when lookup would, or the default collection is missing or locked.
  virtual utils::Result<void, std::string> store(const Attributes& attributes, const std::string& label,
                                                 const std::string& secret) = 0;
  // Runs `calls` once, handing it a store whose operations share one connection to the service
  // and one session with it, made at the first of them: a secret stored and read back costs one
  // session, not one each. Once the connection has failed, or an operation has had no answer
  // in time, the later operations fail at once with that reason. This default hands `calls`
  // this store itself.
  virtual void in_one_session(const std::function<void(SecretStore&)>& calls) { calls(*this); }
};

// The session's own service.
SecretStore& session_secret_store();

}  // namespace olvex::platform
