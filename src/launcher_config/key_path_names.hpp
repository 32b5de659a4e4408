#pragma once
// The two spellings of a key path: the pages' camelCase JSON keys joined by dots
// ("globalGameConfig.gameJava.execPath") and the native snake_case member names
// ("global_game_config.game_java.exec_path").

#include <string>
#include <string_view>

namespace olvex::launcher_config {

// The page's path as native code names it: an underscore before every upper-case letter
// (Unicode's upper-case property) that is not the first character of the text, and ASCII
// capitals lowered; every other character is kept. "basicInfo.isChinaMainlandIp" gives
// "basic_info.is_china_mainland_ip"; "RunCount" gives "run_count"; "a.B" gives "a._b".
std::string camel_to_snake_path(std::string_view path);

// The native path as the pages name it: an underscore that is not the first character is
// dropped and upper-cases the next character (a run of underscores acts as one, a trailing one
// disappears). "basic_info.exe_sha256" gives "basicInfo.exeSha256".
std::string snake_to_camel_path(std::string_view path);

}  // namespace olvex::launcher_config
