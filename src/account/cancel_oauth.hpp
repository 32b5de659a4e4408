#pragma once
// `cancel_oauth`: clears the account store's "OAuth login in progress" flag, so a device-code
// login that is polling ends at its next poll with CANCELLED. A poisoned store lock leaves the
// flag as it was and answers "poisoned lock: another task failed inside".
//
// A template over the store, so its test needs no account file.

#include "runtime/poison_mutex.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

template <class AccountStore>
utils::Result<void, utils::OlvexError> cancel_oauth(runtime::PoisonMutex<AccountStore>& accounts) {
  OLVEX_TRY(auto store, accounts.lock());
  store->is_oauth_processing = false;
  return utils::ok;
}

}  // namespace olvex::account
