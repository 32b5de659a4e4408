#pragma once
// The INI form of a MultiMC "instance.cfg": key=value lines, with quoted values and backslash
// escapes. Launchers of the MultiMC family write it with or without a "[General]" header, so
// section headers are passed over and their keys read like the others. The reader is strict
// only where a wrong guess would change a value (an unclosed quote, a line that is no pair);
// an escape it does not know stays as written, since the "@ByteArray(...)" values of those
// launchers carry escapes of their own.

#include <map>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

using InstanceCfg = std::map<std::string, std::string>;

// Lines end in LF or CRLF; blank lines and lines starting with ";" or "#" are comments. Keys and
// unquoted values are trimmed of blanks. A value in double or single quotes runs to the matching
// quote (what follows it on the line is dropped). Escapes, in keys and values: \\ \" \' \0 \a
// \b \t \r \n \; \# \= \: and \x with four hex digits. A key given twice keeps its last value.
// Errors name the line: "instance.cfg line 3: ...".
utils::Result<InstanceCfg, std::string> read_instance_cfg(std::string_view text);

}  // namespace olvex::instance::helpers::multimc
