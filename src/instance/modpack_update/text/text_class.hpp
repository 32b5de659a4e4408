#pragma once
// Whether a file is handled as text (by name, size and bytes), and the text form in which
// files are compared: no byte order mark, LF line ends, a final LF, and for properties files
// without the timestamp comments Java tools write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::instance::modpack_update {

// Why a file is not mergeable text, in the order callers map onto their reason codes.
enum class TextRefusal { NotText, TooLarge, Binary, NotUtf8 };

inline constexpr std::uint64_t kTextSizeLimit = 2'097'152;

// By the final component's extension (cfg, conf, ini, json, lang, properties, toml, txt, ASCII
// letter case aside; "/" and "\" both separate) and the size. Size 0 classifies by name alone.
std::optional<TextRefusal> text_file_class(std::string_view path, std::uint64_t size);

// The name first, then a NUL byte, then UTF-8 validity.
std::optional<TextRefusal> classify_text_bytes(std::string_view path, std::string_view bytes);

// None when the file is not text.
std::optional<std::string> normalize_text(std::string_view path, std::string_view bytes);
// The same for bytes that classify_text_bytes has already found to be text.
std::string normalize_text_bytes(std::string_view path, std::string_view bytes);

// "#Thu Dec 17 18:01:02 UTC 2026", as a whole line (ASCII classes only).
bool is_properties_timestamp(std::string_view line) noexcept;

}  // namespace olvex::instance::modpack_update
