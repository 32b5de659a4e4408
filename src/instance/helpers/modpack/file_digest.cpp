#include "instance/helpers/modpack/file_digest.hpp"

#include <memory>
#include <span>

#include "utils/chunked_file.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::helpers::modpack {

utils::Result<utils::Sha1Digest, utils::IoError> sha1_file_hex(const std::filesystem::path& path) {
  auto file = utils::ChunkedFile::open(path);
  if (!file) return utils::fail(utils::wrap_file_fault(std::move(file).error(), path));
  // Not cleared first: a scan hashes thousands of small files, and zeroing the whole buffer for
  // each cost more than reading them.
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kFileDigestBuffer);
  auto digest = utils::sha1_digest_of(*file, std::span(buffer.get(), kFileDigestBuffer));
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path));
  return std::move(digest).value();
}

}  // namespace olvex::instance::helpers::modpack
