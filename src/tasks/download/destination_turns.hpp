#pragma once
// One transfer at a time per destination. Two downloads of one file (two groups asking for the
// same library, a page scheduling a file twice) would otherwise share its partial file and
// splice their bytes; here the second waits until the first has ended, then runs as any
// download does. Waiters get their turn in order of arrival.

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "utils/path_text.hpp"

namespace olvex::tasks::download {

class DestinationTurn {
 public:
  struct State;
  DestinationTurn() = default;
  explicit DestinationTurn(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
  DestinationTurn(DestinationTurn&&) noexcept = default;
  DestinationTurn& operator=(DestinationTurn&&) noexcept = default;
  ~DestinationTurn();

 private:
  std::shared_ptr<State> state_;
};

// Waits for the destination's turn; the turn passes on when the answer is dropped.
boost::asio::awaitable<DestinationTurn> take_destination_turn(const utils::PathText& destination);

// Transfers holding or awaiting a turn, for tests.
std::size_t destinations_in_use();

}  // namespace olvex::tasks::download
