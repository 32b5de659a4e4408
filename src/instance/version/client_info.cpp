/*
 * Binds the version JSON records to their keys and offers one reader and two writers over those
 * bindings. Each table pairs a JSON key with a member and says how an absent value is treated, and
 * both directions go through the same table. Key names and their order here are therefore part of
 * the file format: a renamed key no longer matches existing files, and the order decides how a
 * record made in code is written.
 */
#include "instance/version/client_info.hpp"

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {

OLVEX_VERSION_RECORD_DEFINE(JavaVersion, "JavaVersion", Lenient,
                            field("component", &JavaVersion::component, Defaulted),
                            field("majorVersion", &JavaVersion::major_version, Defaulted));

// The Java name is Optional without omit_none, unlike the optional members of McClientInfo, and
// this is what keeps its key in the output as null.
OLVEX_VERSION_RECORD_DEFINE(ComponentLaunchProfile, "ComponentLaunchProfile", Lenient,
                            field("platform", &ComponentLaunchProfile::platform, Defaulted),
                            field("compatibleJavaMajors", &ComponentLaunchProfile::compatible_java_majors, Defaulted),
                            field("compatibleJavaName", &ComponentLaunchProfile::compatible_java_name, Optional),
                            field("mavenFiles", &ComponentLaunchProfile::maven_files, Defaulted));

// The table also serves the entries of "patches", which are McClientInfo records themselves, so a
// change here applies at every nesting level. omit_none and omit_empty affect writing: a member
// without one of them appears even when the file never had it.
OLVEX_VERSION_RECORD_DEFINE(McClientInfo, "McClientInfo", Lenient,
                            field("id", &McClientInfo::id, Defaulted),
                            omit_none(field("version", &McClientInfo::version, Optional)),
                            omit_none(field("priority", &McClientInfo::priority, Optional)),
                            omit_none(field("inheritsFrom", &McClientInfo::inherits_from, Optional)),
                            omit_none(field("arguments", &McClientInfo::arguments, Optional)),
                            omit_none(field("minecraftArguments", &McClientInfo::minecraft_arguments, Optional)),
                            field("assetIndex", &McClientInfo::asset_index, Defaulted),
                            field("assets", &McClientInfo::assets, Defaulted),
                            field("downloads", &McClientInfo::downloads, Defaulted),
                            field("libraries", &McClientInfo::libraries, Defaulted),
                            field("logging", &McClientInfo::logging, Defaulted),
                            omit_none(field("javaVersion", &McClientInfo::java_version, Optional)),
                            field("type", &McClientInfo::type, Defaulted),
                            field("time", &McClientInfo::time, Defaulted),
                            field("releaseTime", &McClientInfo::release_time, Defaulted),
                            field("minimumLauncherVersion", &McClientInfo::minimum_launcher_version, Defaulted),
                            omit_empty(field("patches", &McClientInfo::patches, Defaulted)),
                            omit_none(field("mainClass", &McClientInfo::main_class, Optional)),
                            omit_none(field("jar", &McClientInfo::jar, Optional)),
                            omit_none(field("clientVersion", &McClientInfo::client_version, Optional)),
                            omit_none(field("componentProfile", &McClientInfo::component_profile, Optional)));

json::JsonResult<McClientInfo> read_client_info(std::string_view text) {
  McClientInfo info;
  // A decoding error returns from here, so a half-filled record never reaches the caller.
  OLVEX_CHECK(codec::decode_text(text, info));
  return info;
}

std::string write_client_info_pretty(const McClientInfo& info) {
  // The members are strings, numbers and records of them: writing cannot fail.
  return std::move(codec::encode_pretty(info)).value();
}

std::string write_client_info_compact(const McClientInfo& info) {
  // Unwrapped without a check on the same ground as in the pretty writer. A new member whose
  // encoding can fail would break that assumption in both.
  return std::move(codec::encode_compact(info)).value();
}

}  // namespace olvex::instance::version
