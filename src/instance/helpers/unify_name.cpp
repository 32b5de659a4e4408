#include "instance/helpers/unify_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <system_error>

#include "instance/models/instance_error.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kForbidden = "/?<>\\:*|\"";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_device_name(std::string_view name) {
  const std::string stem = lower_ascii(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         std::isdigit(static_cast<unsigned char>(stem[3])) != 0;
}

bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string journal_text(std::string_view from, std::string_view to) {
  return json::to_compact_string(json::Value::object({{"from", json::Value(from)}, {"to", json::Value(to)}}));
}

struct Journal {
  std::string from;
  std::string to;
};

utils::Result<std::optional<Journal>, std::string> read_journal(const fs::path& path) {
  if (!exists_no_follow(path)) return std::optional<Journal>{};
  auto text = utils::read_text_file(path);
  if (!text) return utils::fail(text.error().to_string());
  auto parsed = json::parse(*text);
  if (!parsed) return utils::fail(parsed.error().to_string());
  const json::Value* from = parsed->find("from");
  const json::Value* to = parsed->find("to");
  if (from == nullptr || to == nullptr || !from->is_string() || !to->is_string()) {
    return utils::fail(std::string("rename journal without its two names"));
  }
  // The journal is a file on disk like any other: its names must still name folders directly
  // inside "versions".
  if (!utils::check_path_component(from->as_string()) || !utils::check_path_component(to->as_string())) {
    return utils::fail(std::string("rename journal with an unsafe name"));
  }
  return std::optional<Journal>(Journal{from->as_string(), to->as_string()});
}

// What the disk shows of a rename from `from` to `to` inside `versions`: done when the folder
// was moved and the old version JSON is gone from it; otherwise every step that shows is
// reverted, newest first. The checks before the first step (no "<to>.jar" or "<to>.json" in the
// folder) make each "it is there" a sure sign that the rename put it there.
utils::Result<UnifyRecovery, std::string> settle(const fs::path& versions, const Journal& journal,
                                                 utils::FileOps& ops) {
  const fs::path old_folder = versions / journal.from;
  const fs::path new_folder = versions / journal.to;
  const bool moved = !exists_no_follow(old_folder) && fs::is_directory(new_folder);
  if (!moved) return UnifyRecovery::Undone;
  const fs::path old_json = new_folder / (journal.from + ".json");
  const fs::path new_json = new_folder / (journal.to + ".json");
  if (!exists_no_follow(old_json) && exists_no_follow(new_json)) return UnifyRecovery::Completed;
  if (exists_no_follow(new_json) && exists_no_follow(old_json)) {
    if (auto removed = ops.remove(new_json); !removed) return utils::fail(removed.error().to_string());
  }
  const fs::path old_jar = new_folder / (journal.from + ".jar");
  const fs::path new_jar = new_folder / (journal.to + ".jar");
  if (exists_no_follow(new_jar) && !exists_no_follow(old_jar)) {
    if (auto back = ops.rename(new_jar, old_jar); !back) return utils::fail(back.error().to_string());
  }
  if (auto back = ops.rename(new_folder, old_folder); !back) return utils::fail(back.error().to_string());
  return UnifyRecovery::Undone;
}

utils::Result<UnifyRecovery, std::string> settle_and_forget(const fs::path& versions, const Journal& journal,
                                                            utils::FileOps& ops) {
  OLVEX_TRY(UnifyRecovery outcome, settle(versions, journal, ops));
  if (auto removed = ops.remove(versions / kUnifyJournalName); !removed) {
    return utils::fail(removed.error().to_string());
  }
  return outcome;
}

// Nothing to list counts as empty; anything that cannot be listed answers the listing's text.
utils::Result<bool, std::string> holds_anything(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return utils::fail(utils::IoError::from_error_code(ec).to_string());
  return it != fs::directory_iterator();
}

// The version JSON as it will be written under the new name.
utils::Result<std::string, std::string> renamed_version_json(const fs::path& old_json, std::string_view wanted) {
  auto text = utils::read_text_file(old_json);
  if (!text) return utils::fail(text.error().to_string());
  auto parsed = json::parse(*text);
  if (!parsed) return utils::fail(parsed.error().to_string());
  if (parsed->is_object()) parsed->as_object().insert_or_assign("id", json::Value(wanted));
  return json::to_compact_string(*parsed);
}

}  // namespace

bool is_usable_instance_name(std::string_view name) {
  if (name.empty() || name.size() >= 256) return false;
  if (name.find_first_of(kForbidden) != std::string_view::npos) return false;
  if (has_control_character(name)) return false;
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  if (is_device_name(name)) return false;
  return static_cast<bool>(utils::check_path_component(name));
}

utils::Result<fs::path, UnifyNameError> unify_instance_name(const fs::path& folder, std::string_view wanted,
                                                            utils::FileOps& ops) {
  auto refuse = [](std::string text) { return utils::fail(UnifyNameError{std::move(text), UnifyNameFailure::Refused}); };
  auto refuse_code = [&](InstanceError code) { return refuse(olvex_message(code)); };
  if (!is_usable_instance_name(wanted)) return refuse_code(InstanceError::InvalidNameError);
  const std::string old_name = folder.filename().string();
  if (old_name.empty() || !folder.has_parent_path()) return refuse_code(InstanceError::InvalidSourcePath);
  const fs::path versions = folder.parent_path();
  const std::string new_name(wanted);
  const fs::path new_folder = versions / new_name;

  if (exists_no_follow(new_folder)) {
    auto occupied = holds_anything(new_folder);
    if (!occupied) return refuse(std::move(occupied).error());
    if (*occupied) return refuse_code(InstanceError::ConflictNameError);
  }
  // Files of the new names already inside the folder would be overwritten by the move, and
  // could not be told apart from the move's own when undoing it.
  if (exists_no_follow(folder / (new_name + ".jar")) || exists_no_follow(folder / (new_name + ".json"))) {
    return refuse_code(InstanceError::ConflictNameError);
  }
  // Read before anything moves, so a version JSON that does not parse changes nothing.
  auto new_json_text = renamed_version_json(folder / (old_name + ".json"), wanted);
  if (!new_json_text) return refuse(std::move(new_json_text).error());

  const fs::path journal_path = versions / kUnifyJournalName;
  if (auto written = utils::write_file_atomically(journal_path, journal_text(old_name, new_name), ops); !written) {
    // The writer may fail after the journal is in place (syncing the folder); nothing has
    // moved yet, so the journal has nothing to tell.
    (void)ops.remove(journal_path);
    return refuse(written.error().to_string());
  }
  const Journal journal{old_name, new_name};
  // Every failure from here on leaves through the undo; its own failure leaves the journal to
  // the next scan.
  auto undo_with = [&](std::string error) -> utils::Result<fs::path, UnifyNameError> {
    const bool undone = static_cast<bool>(settle_and_forget(versions, journal, ops));
    return utils::fail(UnifyNameError{std::move(error), undone ? UnifyNameFailure::Undone : UnifyNameFailure::Unsettled});
  };
  const std::string move_failed = olvex_message(InstanceError::FileMoveFailed);

  if (auto moved = ops.rename(folder, new_folder); !moved) return undo_with(move_failed);
  if (auto moved = ops.rename(new_folder / (old_name + ".jar"), new_folder / (new_name + ".jar")); !moved) {
    return undo_with(move_failed);
  }
  if (auto written = utils::write_file_atomically(new_folder / (new_name + ".json"), *new_json_text, ops); !written) {
    return undo_with(written.error().to_string());
  }
  if (auto removed = ops.remove(new_folder / (old_name + ".json")); !removed) {
    return undo_with(removed.error().to_string());
  }
  // The rename is complete; a journal that cannot be removed is settled as complete next time.
  (void)ops.remove(journal_path);
  return new_folder;
}

utils::Result<UnifyRecovery, std::string> recover_interrupted_unify(const fs::path& versions_dir,
                                                                     utils::FileOps& ops) {
  OLVEX_TRY(std::optional<Journal> journal, read_journal(versions_dir / kUnifyJournalName));
  if (!journal) return UnifyRecovery::None;
  return settle_and_forget(versions_dir, *journal, ops);
}

}  // namespace olvex::instance::helpers
