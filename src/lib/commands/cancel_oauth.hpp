#pragma once
// `cancel_oauth`: clears the account store's "OAuth login in progress" flag, so a device-code
// login that is polling ends at its next poll with CANCELLED. A poisoned store lock leaves the
// flag as it was and answers "poisoned lock: another task failed inside".
//
// The account store belongs to the accounts module; it registers the command over its own
// store type when it lands:
//   commands.add("cancel_oauth", [](shell::State<runtime::PoisonMutex<AccountInfo>> accounts) {
//     return lib::cancel_oauth(*accounts);
//   });

#include "runtime/poison_mutex.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::lib {

template <class AccountStore>
utils::Result<void, utils::OlvexError> cancel_oauth(runtime::PoisonMutex<AccountStore>& accounts) {
  OLVEX_TRY(auto store, accounts.lock());
  store->is_oauth_processing = false;
  return utils::ok;
}

}  // namespace olvex::lib
