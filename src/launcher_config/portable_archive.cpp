#include "launcher_config/portable_archive.hpp"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/atomic_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config {

namespace {

constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

// The bytes 0x80-0xFF of code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string from_cp437(std::string_view raw) {
  std::string out;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code = byte < 0x80 ? byte : kCp437High[byte - 0x80];
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The plain components of an entry name: "." and ".." and drive prefixes dropped.
std::filesystem::path safe_relative(std::string_view name) {
  std::filesystem::path out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) continue;
    out /= std::string(part);
  }
  return out;
}

std::optional<std::string> inflate_raw(std::string_view compressed, std::size_t expected) {
  std::string out(expected, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const bool complete = status == Z_STREAM_END && stream.total_out == expected;
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

std::optional<std::string> read_archive(const std::filesystem::path& executable) {
  std::ifstream in(executable, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size < 12) return std::nullopt;
  std::string trailer(12, '\0');
  in.seekg(static_cast<std::streamoff>(size - 12));
  if (!in.read(trailer.data(), 12) || trailer.compare(0, 4, "PORT") != 0) return std::nullopt;
  const std::uint64_t offset = le32(trailer, 4);
  const std::uint64_t length = le32(trailer, 8);
  if (offset + length > size) return std::nullopt;
  std::string archive(length, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(archive.data(), static_cast<std::streamsize>(length))) return std::nullopt;
  return archive;
}

}  // namespace

bool extract_portable_archive(const std::filesystem::path& executable, const std::filesystem::path& destination) {
  const auto archive_bytes = read_archive(executable);
  if (!archive_bytes) return false;
  const std::string_view zip(*archive_bytes);
  if (zip.size() < 22) return false;
  std::size_t eocd = zip.size() - 22;
  const std::size_t lowest = zip.size() > 22 + 0xFFFF ? zip.size() - 22 - 0xFFFF : 0;
  while (le32(zip, eocd) != kEndOfCentralDirectory) {
    if (eocd == lowest) return false;
    --eocd;
  }
  const std::size_t entries = le16(zip, eocd + 10);
  std::size_t at = le32(zip, eocd + 16);
  for (std::size_t n = 0; n < entries; ++n) {
    if (at + 46 > zip.size() || le32(zip, at) != kCentralHeader) return false;
    const std::uint16_t method = le16(zip, at + 10);
    const std::uint32_t compressed_size = le32(zip, at + 20);
    const std::uint32_t size = le32(zip, at + 24);
    const std::size_t name_length = le16(zip, at + 28);
    const std::size_t skip = name_length + le16(zip, at + 30) + le16(zip, at + 32);
    const std::size_t local = le32(zip, at + 42);
    if (at + 46 + name_length > zip.size()) return false;
    std::string name(zip.substr(at + 46, name_length));
    at += 46 + skip;
    if (!utils::is_valid_utf8(name)) name = from_cp437(name);
    if (const auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    const std::filesystem::path relative = safe_relative(name);
    if (relative.empty()) continue;
    const std::filesystem::path target = destination / relative;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      if (!utils::create_dir_all(target)) return false;
      continue;
    }
    if (local + 30 > zip.size() || le32(zip, local) != kLocalHeader) return false;
    const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    if (data + compressed_size > zip.size()) return false;
    const std::string_view raw = zip.substr(data, compressed_size);
    std::optional<std::string> content;
    if (method == 0 && compressed_size == size) {
      content = std::string(raw);
    } else if (method == 8) {
      content = inflate_raw(raw, size);
    }
    if (!content) return false;
    if (!utils::create_dir_all(target.parent_path())) return false;
    if (!utils::write_file_atomically(target, *content)) return false;
  }
  return true;
}

}  // namespace olvex::launcher_config
