#pragma once
// The launch of a game, as the page drives it: four commands, called one after another, each
// answering before the page calls the next. Every step works on the last entry of the
// launching queue and moves its current step on (launch/models/launching_state.hpp).
//
//   1. select_suitable_jre (launch/java/suitable_jre.hpp): called first, with the instance the
//      user launches; chooses the Java runtime and appends the launch's entry to the queue.
//   2. validate_game_files (launch/commands/launch_commands.hpp): called second; checks the game
//      files and unpacks the natives. Missing or damaged files are fetched by a task of their
//      own and the launch stops here.
//   3. validate_selected_player (launch/commands/validate_player.hpp): called third; checks or
//      renews the selected player's sign-in. false sends the user to sign in again.
//   4. launch_game (launch/commands/launch_game.hpp): called last; starts the game and answers
//      once it is ready, has ended, or the wait ran out.
//
// Beside them the page reads an entry with retrieve_game_launching_state and stops a launch
// with cancel_launch_process.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch {

// Registers the four steps and the two commands beside them, under the names the page calls.
void register_launch_steps(shell::CommandRegistry& commands);

}  // namespace olvex::launch
