#pragma once
// Walking the records of a path-keyed map that a set of paths selects, in key order, one step at
// a time: each step yields a copy of the next selected record, and nothing at the end. The publish
// command walks its hashed files this way for the objects the service lacks.

#include <map>
#include <optional>
#include <set>
#include <string>

namespace olvex::instance::modpack_publish::manifest {

template <class Record>
class RecordedEntrySelection {
 public:
  // Both must outlive the selection.
  RecordedEntrySelection(const std::map<std::string, Record>& records, const std::set<std::string>& selected)
      : at_(records.begin()), end_(records.end()), selected_(selected) {}

  std::optional<Record> next() {
    for (; at_ != end_; ++at_) {
      if (selected_.contains(at_->first)) return (at_++)->second;
    }
    return std::nullopt;
  }

 private:
  typename std::map<std::string, Record>::const_iterator at_;
  typename std::map<std::string, Record>::const_iterator end_;
  const std::set<std::string>& selected_;
};

template <class Record>
RecordedEntrySelection<Record> select_recorded_entries(const std::map<std::string, Record>& records,
                                                       const std::set<std::string>& selected) {
  return RecordedEntrySelection<Record>(records, selected);
}

}  // namespace olvex::instance::modpack_publish::manifest
