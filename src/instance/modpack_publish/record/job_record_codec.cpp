// The codecs of the publish job's record and of the job list's entries.
#include "instance/modpack_publish/record/job_record.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_publish::record {

// These words are what the record file and the job list hold for a phase. Changing one would leave
// records already on disk with a word that no phase has.
OLVEX_ENUM_DEFINE(JobPhase, variant("uploading", JobPhase::Uploading), variant("processing", JobPhase::Processing),
                  variant("failed", JobPhase::Failed), variant("registering", JobPhase::Registering));

// Both keys are needed once a pack object is there; a job without a pack is covered by the
// optional member of JobRecord that holds the whole object.
OLVEX_RECORD_DEFINE(RecordedPack, "RecordedPack", Lenient, field("sha1", &RecordedPack::sha1, Required),
                    field("size", &RecordedPack::size, Required));

// An upload object without its "generation" fails to decode instead of loading with the member's
// default of 0.
OLVEX_RECORD_DEFINE(RecordedUpload, "RecordedUpload", Lenient, field("id", &RecordedUpload::id, Required),
                    field("partSize", &RecordedUpload::part_size, Required),
                    field("partCount", &RecordedUpload::part_count, Required),
                    field("generation", &RecordedUpload::generation, Required));

// Lenient lets unknown keys pass, while a missing Required key makes load_publish_record report a
// damaged record. The Optional fields are exactly the std::optional members. A new Required key
// would turn records already on disk into damaged ones even if kJobRecordSchema were raised, since
// the schema is compared only after decoding.
OLVEX_RECORD_DEFINE(JobRecord, "JobRecord", Lenient, field("schema", &JobRecord::schema, Required),
                    field("id", &JobRecord::id, Required), field("phase", &JobRecord::phase, Required),
                    field("error", &JobRecord::error, Optional), field("createdAt", &JobRecord::created_at, Required),
                    field("instanceId", &JobRecord::instance_id, Required),
                    field("instanceName", &JobRecord::instance_name, Required),
                    field("projectSlug", &JobRecord::project_slug, Required),
                    field("projectName", &JobRecord::project_name, Optional),
                    field("versionId", &JobRecord::version_id, Required),
                    field("versionNumber", &JobRecord::version_number, Required),
                    field("files", &JobRecord::files, Required), field("mmcPack", &JobRecord::mmc_pack, Optional),
                    field("skipped", &JobRecord::skipped, Required), field("objects", &JobRecord::objects, Required),
                    field("pack", &JobRecord::pack, Optional), field("upload", &JobRecord::upload, Optional));

// Carries "resumable" as publish_job_entries worked it out, so a reader of the list need not know
// the failure markers. The job's files, objects, pack and upload session stay out of the entry.
OLVEX_RECORD_DEFINE(PublishJobEntry, "PublishJobEntry", Lenient, field("jobId", &PublishJobEntry::job_id, Required),
                    field("instanceId", &PublishJobEntry::instance_id, Required),
                    field("instanceName", &PublishJobEntry::instance_name, Required),
                    field("projectSlug", &PublishJobEntry::project_slug, Required),
                    field("versionNumber", &PublishJobEntry::version_number, Required),
                    field("phase", &PublishJobEntry::phase, Required),
                    field("error", &PublishJobEntry::error, Optional),
                    field("resumable", &PublishJobEntry::resumable, Required),
                    field("createdAt", &PublishJobEntry::created_at, Required));

}  // namespace olvex::instance::modpack_publish::record
