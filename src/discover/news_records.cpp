/*
 * Binds the fields of the news records to their JSON keys for the codec. A response nests posts,
 * and each post nests its source, so the tables work together when a whole response is converted.
 */
#include "discover/news_records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::discover {

// The one table here marked Refusing, where the others are Lenient, and all of its fields are
// Required.
OLVEX_RECORD_DEFINE(NewsSourceInfo, "NewsSourceInfo", Refusing,
                    field("name", &NewsSourceInfo::name, Required),
                    field("fullName", &NewsSourceInfo::full_name, Required),
                    field("endpointUrl", &NewsSourceInfo::endpoint_url, Required),
                    field("iconSrc", &NewsSourceInfo::icon_src, Required));

// The cursor is Optional, and fetch_mc_news_page takes an absent one as page 1.
OLVEX_RECORD_DEFINE(NewsPostRequest, "NewsPostRequest", Lenient,
                    field("url", &NewsPostRequest::url, Required),
                    field("cursor", &NewsPostRequest::cursor, Optional));

OLVEX_RECORD_DEFINE(NewsPostSummary, "NewsPostSummary", Lenient,
                    field("title", &NewsPostSummary::title, Required),
                    field("abstract", &NewsPostSummary::abstract, Required),
                    field("keywords", &NewsPostSummary::keywords, Required),
                    field("imageSrc", &NewsPostSummary::image_src, Required),
                    field("source", &NewsPostSummary::source, Required),
                    field("createAt", &NewsPostSummary::create_at, Required),
                    field("link", &NewsPostSummary::link, Required));

// Both ways to continue are Optional: fetch_mc_news_page sets next while more hits remain and
// leaves cursors untouched.
OLVEX_RECORD_DEFINE(NewsPostResponse, "NewsPostResponse", Lenient,
                    field("posts", &NewsPostResponse::posts, Required),
                    field("next", &NewsPostResponse::next, Optional),
                    field("cursors", &NewsPostResponse::cursors, Optional));

}  // namespace olvex::discover
