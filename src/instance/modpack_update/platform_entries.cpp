/*
 * Ties the member names of the outside JSON documents to the fields of the entry structs, so that
 * the codec can read them. Each definition is a table of key, member and presence rule, with no
 * logic of its own. Nested entries are read through the record of their field's type, as a
 * ModrinthFile takes its hashes and env from the two definitions before it. The keys are the
 * outside formats' spelling and have to stay even when a C++ member is renamed.
 */
#include "instance/modpack_update/platform_entries.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(MultiMcCacheRequires, "MultiMcCacheRequires", Lenient,
                    field("uid", &MultiMcCacheRequires::uid, Required),
                    field("equals", &MultiMcCacheRequires::equals, Optional));

// Only uid has to be there: a component that holds nothing else still reads, with its other fields
// left empty.
OLVEX_RECORD_DEFINE(MultiMcComponent, "MultiMcComponent", Lenient,
                    field("cachedName", &MultiMcComponent::cached_name, Optional),
                    field("cachedRequires", &MultiMcComponent::cached_requires, Optional),
                    field("cachedVersion", &MultiMcComponent::cached_version, Optional),
                    field("cachedVolatile", &MultiMcComponent::cached_volatile, Optional),
                    field("important", &MultiMcComponent::important, Optional),
                    field("dependencyOnly", &MultiMcComponent::dependency_only, Optional),
                    field("uid", &MultiMcComponent::uid, Required),
                    field("version", &MultiMcComponent::version, Optional));

OLVEX_RECORD_DEFINE(ModrinthFileHashes, "ModrinthFileHashes", Lenient,
                    field("sha1", &ModrinthFileHashes::sha1, Required),
                    field("sha512", &ModrinthFileHashes::sha512, Required));

OLVEX_RECORD_DEFINE(ModrinthFileEnv, "ModrinthFileEnv", Lenient, field("client", &ModrinthFileEnv::client, Required),
                    field("server", &ModrinthFileEnv::server, Required));

// The env object may be missing, but once given it needs both client and server.
OLVEX_RECORD_DEFINE(ModrinthFile, "ModrinthFile", Lenient, field("path", &ModrinthFile::path, Required),
                    field("hashes", &ModrinthFile::hashes, Required), field("env", &ModrinthFile::env, Optional),
                    field("downloads", &ModrinthFile::downloads, Required),
                    field("fileSize", &ModrinthFile::file_size, Required));

OLVEX_RECORD_DEFINE(Requirement, "Requirement", Lenient, field("uid", &Requirement::uid, Required),
                    field("equals", &Requirement::equals, Optional),
                    field("suggests", &Requirement::suggests, Optional));

// The elements of modLoaders are read by the CurseForge platform's own record, not by one defined
// here.
OLVEX_RECORD_DEFINE(Minecraft, "Minecraft", Lenient, field("version", &Minecraft::version, Required),
                    field("modLoaders", &Minecraft::mod_loaders, Required),
                    field("recommendedRam", &Minecraft::recommended_ram, OptionalDefaulted));

}  // namespace olvex::instance::modpack_update
