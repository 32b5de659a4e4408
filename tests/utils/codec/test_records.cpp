#include "test_records.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/codec/untagged.hpp"

namespace olvex::codec::testing {
namespace {
std::vector<std::string> made_list() { return {"made"}; }
}  // namespace

OLVEX_RECORD_DEFINE(Texture, "Texture", Lenient,
                    field("image", &Texture::image, Required),
                    field("model", &Texture::model, Required),
                    field("hash", &Texture::hash, Defaulted),
                    field("width", &Texture::width, Defaulted),
                    field("tags", &Texture::tags, Defaulted));

OLVEX_RECORD_DEFINE(GameDirectory, "GameDirectory", Refusing,
                    field("name", &GameDirectory::name, Required),
                    field("dir", &GameDirectory::dir, Required));

OLVEX_RECORD_DEFINE(Font, "Font", Lenient,
                    field("fontFamily", &Font::font_family, Defaulted),
                    field("fontSize", &Font::font_size, Defaulted));

OLVEX_ENUM_DEFINE_WITH_FALLBACK(ProxyType, ProxyType::Http,
                                variant("socks", ProxyType::Socks),
                                variant("http", ProxyType::Http));

OLVEX_ENUM_DEFINE(LauncherVisibility,
                  variant("startHidden", LauncherVisibility::StartHidden),
                  variant("runningHidden", LauncherVisibility::RunningHidden),
                  variant("always", LauncherVisibility::Always));

OLVEX_RECORD_DEFINE(ProxyConfig, "ProxyConfig", Lenient,
                    field("enabled", &ProxyConfig::enabled, Defaulted),
                    field("selectedType", &ProxyConfig::selected_type, Defaulted),
                    field("host", &ProxyConfig::host, Defaulted),
                    field("port", &ProxyConfig::port, Defaulted));

OLVEX_RECORD_DEFINE(Appearance, "Appearance", Lenient,
                    field("font", &Appearance::font, Defaulted),
                    field("isChinaMainlandIp", &Appearance::is_china_mainland_ip, Defaulted),
                    field("exeSha256", &Appearance::exe_sha256, Defaulted));

OLVEX_RECORD_DEFINE(Settings, "Settings", Lenient,
                    field("appearance", &Settings::appearance, Defaulted),
                    field("proxy", &Settings::proxy, Defaulted),
                    field("launcherVisibility", &Settings::launcher_visibility, Defaulted),
                    field("pinned", &Settings::pinned, Optional),
                    field("accordionStates", &Settings::accordion_states, Defaulted),
                    field("gameTypes", &Settings::game_types, Defaulted),
                    field("width", &Settings::width, Defaulted));

OLVEX_RECORD_DEFINE(Kitchen, "Kitchen", Lenient,
                    field("signedNumber", &Kitchen::signed_number, Defaulted),
                    field("ratio", &Kitchen::ratio, Defaulted),
                    field("huge", &Kitchen::huge, Defaulted),
                    field("hugeUnsigned", &Kitchen::huge_unsigned, Defaulted),
                    field("note", &Kitchen::note, Optional),
                    field("sizes", &Kitchen::sizes, Defaulted),
                    field("feed", &Kitchen::feed, Defaulted),
                    field("triple", &Kitchen::triple, Defaulted),
                    field("fonts", &Kitchen::fonts, Defaulted),
                    field("counts", &Kitchen::counts, Defaulted),
                    field("raw", &Kitchen::raw, Defaulted),
                    field("where", &Kitchen::where, Defaulted),
                    field("made", &Kitchen::made, default_with(&made_list)));

OLVEX_RECORD_DEFINE(Nothing, "Nothing", Refusing);

OLVEX_RECORD_DEFINE(Single, "Single", Lenient, field("id", &Single::id, Required));

OLVEX_RECORD_DEFINE(Triple, "Triple", Refusing,
                    field("a", &Triple::a, Defaulted),
                    field("b", &Triple::b, Defaulted),
                    field("c", &Triple::c, Defaulted));

OLVEX_RECORD_DEFINE(ProfilesWrapped, "ProfilesResponse::Wrapped", Lenient,
                    field("profiles", &ProfilesWrapped::profiles, Required));

OLVEX_RECORD_DEFINE(ProfilesData, "ProfilesResponse::Data", Lenient,
                    field("id", &ProfilesData::id, Required),
                    field("name", &ProfilesData::name, Required));

OLVEX_UNTAGGED_DEFINE(ProfilesResponse, "ProfilesResponse", &ProfilesResponse::shape);

OLVEX_RECORD_DEFINE(Holder, "Holder", Lenient,
                    field("answer", &Holder::answer, Required),
                    field("texture", &Holder::texture, Optional));

}  // namespace olvex::codec::testing
