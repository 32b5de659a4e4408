#pragma once
// Whether a merged text may be written as the kind of file its name says: balanced braces for
// ".cfg", one strict JSON value for ".json", a TOML document for ".toml". Other names pass.
//
// The kind is the text after the path's last ".", wherever it sits, ASCII letters lower-cased:
// a dot in a folder name gives a "kind" holding a "/", which matches none of the three.

#include <string_view>

namespace olvex::instance::modpack_update {

bool is_well_formed_text(std::string_view path, std::string_view text);

// Exactly one JSON value (no comments, no trailing commas) and nothing after it but JSON
// white space (space, tab, LF, CR); a byte order mark is not white space. No nesting limit.
bool is_strict_json(std::string_view text) noexcept;

// "{" opens, "}" closes, wherever they stand (comments and strings too); never below zero and
// zero at the end.
bool braces_balanced(std::string_view text) noexcept;

// A TOML 1.0 document.
bool is_toml_document(std::string_view text);

}  // namespace olvex::instance::modpack_update
