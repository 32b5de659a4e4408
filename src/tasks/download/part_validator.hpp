#pragma once
// The validator kept beside a partial file: what the server called the version of the file
// whose first bytes the partial file holds (its strong ETag, else its Last-Modified), in
// "<destination>.part.validator". A resumed attempt sends it as If-Range, so a server whose
// file changed meanwhile answers 200 with the whole new file instead of splicing its tail onto
// the old bytes. A partial file without a validator is resumed only when the download has a
// SHA-1 to catch a splice; otherwise it starts over from zero.

#include <filesystem>
#include <optional>
#include <string>

#include "tasks/net/headers.hpp"

namespace olvex::tasks::download {

std::filesystem::path validator_path(const std::filesystem::path& destination);

// The response's validator fit for If-Range: a strong ETag, else Last-Modified, else none (a
// weak ETag cannot validate a range). Values that could not go back on a request are dropped.
std::optional<std::string> response_validator(const net::Headers& headers);

// Whether a range answer belongs to another version of the file than the kept validator names:
// a server that ignores If-Range answers 206 with the tail of whatever it holds now. A kept
// entity tag is compared with the answer's ETag, a kept date with its Last-Modified; an answer
// without that header names no version and counts as the same.
bool names_other_version(const std::string& kept, const net::Headers& headers);

// Blocking. Reading answers none for a missing, unreadable, empty or oversized file.
std::optional<std::string> read_part_validator(const std::filesystem::path& destination);
// Writes the validator (none: removes the file). Failures are ignored: without its validator a
// partial file is only resumed less often.
void keep_part_validator(const std::filesystem::path& destination, const std::optional<std::string>& validator);
void remove_part_validator(const std::filesystem::path& destination);

}  // namespace olvex::tasks::download
