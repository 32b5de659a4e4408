/*
 * Reads a class file front to back through a bounds-checked cursor and returns the text its string
 * constants refer to. The constant pool is stored in a table first, because a string entry holds
 * only the index of its text, which may come later in the pool. The rest of the class is then
 * stepped over to prove that it is all there, and only after that are the indexes resolved and the
 * texts decoded.
 */
#include "instance/version/class_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::version {
namespace {

enum Tag : std::uint8_t {
  kUtf8 = 1,
  kInteger = 3,
  kFloat = 4,
  kLong = 5,
  kDouble = 6,
  kClass = 7,
  kString = 8,
  kFieldRef = 9,
  kMethodRef = 10,
  kInterfaceMethodRef = 11,
  kNameAndType = 12,
  kMethodHandle = 15,
  kMethodType = 16,
  kDynamic = 17,
  kInvokeDynamic = 18,
  kModule = 19,
  kPackage = 20,
};

// A forward reader for big-endian values. Each read checks the remaining length first and returns
// false without moving when too little is left, so callers can chain reads with || and stop at the
// first failure.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool u1(std::uint8_t& out) {
    if (remaining() < 1) return false;
    out = byte(at_++);
    return true;
  }
  bool u2(std::uint16_t& out) {
    if (remaining() < 2) return false;
    out = static_cast<std::uint16_t>((byte(at_) << 8) | byte(at_ + 1));
    at_ += 2;
    return true;
  }
  bool u4(std::uint32_t& out) {
    if (remaining() < 4) return false;
    out = (std::uint32_t{byte(at_)} << 24) | (std::uint32_t{byte(at_ + 1)} << 16) |
          (std::uint32_t{byte(at_ + 2)} << 8) | std::uint32_t{byte(at_ + 3)};
    at_ += 4;
    return true;
  }
  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    at_ += n;
    return true;
  }
  bool take(std::size_t n, std::string_view& out) {
    if (remaining() < n) return false;
    out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }

 private:
  // Cannot wrap below zero, since at_ only advances after a length check. Comparing n with this,
  // rather than at_ + n with the size, also keeps a huge length from overflowing.
  std::size_t remaining() const { return bytes_.size() - at_; }
  std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// One slot of the constant pool. Tag 0 marks slots that hold no entry: slot 0 and the second slot
// of an eight-byte constant. The text is a view into the class file's bytes, so the pool must not
// outlive them.
struct PoolEntry {
  std::uint8_t tag = 0;
  std::string_view utf8;        // kUtf8
  std::uint16_t string_index = 0;  // kString
};

// Fields and methods share one layout: flags, name, descriptor, attributes.
bool skip_attributes(Cursor& in) {
  std::uint16_t count = 0;
  if (!in.u2(count)) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t name = 0;
    std::uint32_t length = 0;
    // The length comes from the file and can be anything up to 32 bits; skip refuses one that runs
    // past the end.
    if (!in.u2(name) || !in.u4(length) || !in.skip(length)) return false;
  }
  return true;
}

bool skip_members(Cursor& in) {
  std::uint16_t count = 0;
  if (!in.u2(count)) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (!in.skip(6) || !skip_attributes(in)) return false;
  }
  return true;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One encoded unit at `i`: a code point below 0x10000 (surrogates included) and its length.
bool next_unit(std::string_view bytes, std::size_t i, std::uint32_t& unit, std::size_t& length) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  // A raw zero byte is refused, while the pair C0 80 passes through the two-byte branch below and
  // gives unit 0.
  if (lead == 0) return false;
  if (lead < 0x80) {
    unit = lead;
    length = 1;
    return true;
  }
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) {
    if (i + 1 >= bytes.size() || !is_continuation(at(i + 1))) return false;
    unit = ((lead & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
    length = 2;
    return true;
  }
  if ((lead & 0xF0) == 0xE0) {
    if (i + 2 >= bytes.size() || !is_continuation(at(i + 1)) || !is_continuation(at(i + 2))) return false;
    unit = ((lead & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
    length = 3;
    return true;
  }
  // What is left is a stray continuation byte or a lead of F0 and above. Four-byte forms do not
  // exist in this encoding, which spells such characters as two three-byte surrogates.
  return false;
}

}  // namespace

std::optional<std::string> decode_modified_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t unit = 0;
    std::size_t length = 0;
    if (!next_unit(bytes, i, unit, length)) return std::nullopt;
    i += length;
    // A high surrogate consumes its low one below, so a low one met here has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (i >= bytes.size() || !next_unit(bytes, i, low, length) || low < 0xDC00 || low > 0xDFFF) {
        return std::nullopt;
      }
      i += length;
      // Example: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as
      // one four-byte UTF-8 sequence.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    utils::append_utf8(out, unit);
  }
  return out;
}

utils::Result<std::vector<std::optional<std::string>>, std::string> read_class_string_constants(
    std::string_view class_file) {
  Cursor in(class_file);
  std::uint32_t magic = 0;
  std::uint16_t minor = 0, major = 0, pool_count = 0;
  if (!in.u4(magic) || magic != 0xCAFEBABE) return utils::fail(std::string("not a class file"));
  if (!in.u2(minor) || !in.u2(major) || !in.u2(pool_count) || pool_count == 0) {
    return utils::fail(std::string("truncated class file header"));
  }
  // The stored count is one more than the highest index, so entries run from 1 to pool_count - 1
  // and the table can be indexed directly.
  std::vector<PoolEntry> pool(pool_count);
  for (std::uint16_t i = 1; i < pool_count; ++i) {
    PoolEntry& entry = pool[i];
    if (!in.u1(entry.tag)) return utils::fail(std::string("truncated constant pool"));
    bool read = false;
    switch (entry.tag) {
      case kUtf8: {
        std::uint16_t length = 0;
        read = in.u2(length) && in.take(length, entry.utf8);
        break;
      }
      case kString: read = in.u2(entry.string_index); break;
      case kClass:
      case kMethodType:
      case kModule:
      case kPackage: read = in.skip(2); break;
      case kMethodHandle: read = in.skip(3); break;
      case kInteger:
      case kFloat:
      case kFieldRef:
      case kMethodRef:
      case kInterfaceMethodRef:
      case kNameAndType:
      case kDynamic:
      case kInvokeDynamic: read = in.skip(4); break;
      case kLong:
      case kDouble:
        // Eight-byte constants take two pool slots.
        read = in.skip(8) && i + 1 < pool_count;
        // The skipped slot keeps tag 0, so a reference to it fails the tag checks below. Without
        // this step all later entries would be stored one index too low.
        ++i;
        break;
      // The size of an unknown entry cannot be told, so nothing after it could be located.
      default: return utils::fail("unknown constant pool tag " + std::to_string(entry.tag));
    }
    if (!read) return utils::fail(std::string("truncated constant pool"));
  }
  std::uint16_t this_class = 0, super_class = 0, interfaces = 0;
  // The order follows the file: access flags, this class, superclass, interfaces, then fields,
  // methods and the attributes of the class.
  if (!in.skip(2) || !in.u2(this_class) || !in.u2(super_class) || !in.u2(interfaces) ||
      !in.skip(std::size_t{interfaces} * 2) || !skip_members(in) || !skip_members(in) || !skip_attributes(in)) {
    return utils::fail(std::string("truncated class file"));
  }
  if (this_class == 0 || this_class >= pool_count || pool[this_class].tag != kClass) {
    return utils::fail(std::string("invalid this_class index"));
  }

  std::vector<std::optional<std::string>> strings;
  for (std::uint16_t i = 1; i < pool_count; ++i) {
    if (pool[i].tag != kString) continue;
    const std::uint16_t target = pool[i].string_index;
    // Both the range and the tag are checked, because the index is taken from the file as it
    // stands.
    if (target == 0 || target >= pool_count || pool[target].tag != kUtf8) {
      return utils::fail("string constant " + std::to_string(i) + " does not name a UTF-8 entry");
    }
    // A text that cannot be decoded stays in the list as none and does not fail the whole class.
    strings.push_back(decode_modified_utf8(pool[target].utf8));
  }
  return strings;
}

}  // namespace olvex::instance::version
