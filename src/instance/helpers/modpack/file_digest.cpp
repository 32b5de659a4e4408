#include "instance/helpers/modpack/file_digest.hpp"

#include <vector>

#include "utils/chunked_file.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::helpers::modpack {

utils::Result<utils::Sha1Digest, utils::IoError> sha1_file_hex(const std::filesystem::path& path) {
  auto file = utils::ChunkedFile::open(path);
  if (!file) return utils::fail(utils::wrap_file_fault(std::move(file).error(), path));
  std::vector<unsigned char> buffer(kFileDigestBuffer);
  auto digest = utils::sha1_digest_of(*file, buffer);
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path));
  return std::move(digest).value();
}

}  // namespace olvex::instance::helpers::modpack
