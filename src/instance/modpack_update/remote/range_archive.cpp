/*
 * Defines the stored form of RangeArchive, with all four fields Required, since reading entries by
 * range needs the complete description.
 */
#include "instance/modpack_update/remote/range_archive.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(RangeArchive, "RangeArchive", Lenient, field("platform", &RangeArchive::platform, Required),
                    field("versionId", &RangeArchive::version_id, Required),
                    field("url", &RangeArchive::url, Required), field("sha1", &RangeArchive::sha1, Required));

}  // namespace olvex::instance::modpack_update
