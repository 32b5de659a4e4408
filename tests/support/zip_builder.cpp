/*
 * Builds archives through libzip from a list of items, and lists a folder tree as sorted pairs so
 * that results do not depend on directory order. The writer queues contents and attributes, lets
 * zip_close produce the file, and afterwards patches the finished bytes if a name holds a NUL.
 * Problems are recorded as test expectations, and the path is returned even then.
 */
#include "support/zip_builder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>

namespace olvex::test {

namespace fs = std::filesystem;

// A link in a ZIP is an ordinary entry whose mode carries the link type and whose content is the
// target.
ZipItem ZipItem::link(std::string name, std::string target) {
  ZipItem item;
  item.name = std::move(name);
  item.content = std::move(target);
  item.unix_mode = S_IFLNK | 0777;
  return item;
}

ZipItem ZipItem::folder(std::string name) {
  ZipItem item;
  item.name = std::move(name);
  item.unix_mode = S_IFDIR | 0755;
  return item;
}

fs::path write_zip(const fs::path& path, const std::vector<ZipItem>& items) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr) << path;
  if (archive == nullptr) return path;
  // zip_source_buffer is told not to take over the bytes (last argument 0), and libzip reads them
  // as late as zip_close, so they must stay in place until then. A list does not move its elements
  // as it grows; a vector would, and short strings would move with their inline buffers.
  std::list<std::string> keep;
  // libzip takes names as C texts: a NUL is stored as DEL and put in place once the file is
  // written (the name's length and every checksum stay as they are).
  std::vector<std::pair<std::string, std::string>> nul_names;
  for (const ZipItem& item : items) {
    keep.push_back(item.content);
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    std::string stored_name = item.name;
    if (stored_name.find('\0') != std::string::npos) {
      std::replace(stored_name.begin(), stored_name.end(), '\0', '\x7f');
      nul_names.emplace_back(stored_name, item.name);
    }
    // The raw flag passes the name's bytes through unconverted, which names that are not UTF-8
    // need.
    const zip_int64_t index = zip_file_add(archive, stored_name.c_str(), source, ZIP_FL_ENC_RAW);
    EXPECT_GE(index, 0) << item.name << ": " << zip_strerror(archive);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds; after a failure it is still
      // ours to free.
      zip_source_free(source);
      continue;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (item.stored) zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    if (item.unix_mode) {
      EXPECT_EQ(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(*item.unix_mode) << 16),
                0);
    } else if (item.dos_attributes) {
      EXPECT_EQ(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, *item.dos_attributes), 0);
    }
  }
  EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
  if (!nul_names.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const auto& [stored, wanted] : nul_names) {
      // A name stands in both the local header and the central directory, hence the loop over
      // matches. The replacement has the same length, so the offsets in the archive stay right.
      for (std::size_t at = bytes.find(stored); at != std::string::npos; at = bytes.find(stored, at + stored.size())) {
        bytes.replace(at, stored.size(), wanted);
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  return path;
}

std::vector<std::pair<std::string, std::string>> tree_listing(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Lexically: a link's own place, not where it leads.
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Asked first because is_regular_file follows links and would list a link to a file with that
    // file's content.
    if (it->is_symlink()) {
      out.emplace_back(relative, "-> " + fs::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      out.emplace_back(relative, text.str());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace olvex::test
