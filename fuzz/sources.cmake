# Extra sources of each libFuzzer target: set(FUZZ_SOURCES_fuzz_<name> ...).
set(FUZZ_SOURCES_fuzz_json_reader
  ${PROJECT_SOURCE_DIR}/src/utils/json/data_errors.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/json_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/number_format.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/text_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/writer.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/codec/key_path.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json_escape.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/utf8_lossy.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_quote.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_escape_table.cpp)

set(FUZZ_SOURCES_fuzz_image_decode
  ${PROJECT_SOURCE_DIR}/src/utils/image/base64.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/bmp_decode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/gif_decode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/ico_decode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/image_decode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/jpeg_decode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/png_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/texture_image.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/webp_decode.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux zlib)
set(FUZZ_LIBS_fuzz_image_decode PkgConfig::FUZZ_IMAGE_LIBS gif)

set(FUZZ_SOURCES_fuzz_local_auth_request
  ${PROJECT_SOURCE_DIR}/src/utils/hex.cpp
  ${PROJECT_SOURCE_DIR}/src/account/local_auth_routes.cpp
  ${PROJECT_SOURCE_DIR}/src/account/local_auth_state.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/bridge/request_guard.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/data_errors.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/json_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/number_format.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/text_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/writer.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/codec/key_path.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json_escape.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/utf8_lossy.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_quote.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_escape_table.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/uuid.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/olvex_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/base64.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/png_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/image/texture_image.cpp)
list(APPEND FUZZ_SOURCES_fuzz_local_auth_request
  ${PROJECT_SOURCE_DIR}/src/utils/logging/capped_log_file.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/logging/format.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/logging/launcher_log_files.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/logging/log_line.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/logging/logger.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/io_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/file_fault.cpp
  ${PROJECT_SOURCE_DIR}/src/runtime/poison_mutex.cpp)
find_package(OpenSSL REQUIRED)
find_package(Boost REQUIRED COMPONENTS url)
set(FUZZ_LIBS_fuzz_local_auth_request PkgConfig::FUZZ_IMAGE_LIBS OpenSSL::Crypto Boost::url)

set(FUZZ_SOURCES_fuzz_nbt_reader
  ${PROJECT_SOURCE_DIR}/src/utils/bounded_inflate.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt/any_value.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt/compression.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt/mutf8.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt/reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt/writer.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/nbt_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/io_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/file_fault.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/utf8_lossy.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/writer.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/number_format.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/text_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/json_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/data_errors.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json_escape.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_quote.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_escape_table.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/helpers/world/item_stack.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/helpers/world/player_data.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/helpers/world/level_data.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/helpers/server/servers_dat_codec.cpp)
set(FUZZ_LIBS_fuzz_nbt_reader z)

# The channel records: their own sources, the instance model's loader names, the download
# parameters, and the JSON kit with what it stands on.
file(GLOB FUZZ_CHANNEL_KIT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/utils/json/*.cpp
     ${PROJECT_SOURCE_DIR}/src/utils/codec/*.cpp ${PROJECT_SOURCE_DIR}/src/utils/url/*.cpp)
set(FUZZ_SOURCES_fuzz_channel_records
  ${PROJECT_SOURCE_DIR}/src/utils/hex.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/sha1_stream.cpp
  ${FUZZ_CHANNEL_KIT}
  ${PROJECT_SOURCE_DIR}/src/utils/json_escape.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/utf8_lossy.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_quote.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_escape_table.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/journal_records.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/modpack_baseline.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/baseline_computation.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/content_hash.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/full_lowercase.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/plan_records.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/remote/range_archive.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/remote_modpack.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/remote_modpack_records.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/modpack_update/plan/update_plan.cpp
  ${PROJECT_SOURCE_DIR}/src/instance/models/instance.cpp
  ${PROJECT_SOURCE_DIR}/src/tasks/net/download_param.cpp
  ${PROJECT_SOURCE_DIR}/src/launcher_config/game_config.cpp
  ${PROJECT_SOURCE_DIR}/src/launcher_config/local_mod_order.cpp
  ${PROJECT_SOURCE_DIR}/src/launcher_config/unicode_locale.cpp
  ${PROJECT_SOURCE_DIR}/src/storage/json_storage.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/atomic_file.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/regular_file.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/file_ops.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/file_fault.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/io_error.cpp)
find_package(OpenSSL REQUIRED)
find_package(Boost REQUIRED COMPONENTS url)
pkg_check_modules(FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
set(FUZZ_LIBS_fuzz_channel_records OpenSSL::Crypto Boost::url PkgConfig::FUZZ_ICU)

set(FUZZ_SOURCES_fuzz_status_and_feeds
  ${PROJECT_SOURCE_DIR}/libs/mc-server-status/status_model.cpp
  ${PROJECT_SOURCE_DIR}/src/discover/helpers/rss/rss_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/data_errors.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/json_error.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/number_format.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/text_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/value_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json/writer.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/codec/key_path.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/json_escape.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/utf8_lossy.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_quote.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/debug_escape_table.cpp)
# pugixml's archive is built without the fuzzer's instrumentation; its code is still exercised.
find_library(FUZZ_PUGIXML NAMES pugixml REQUIRED)
set(FUZZ_LIBS_fuzz_status_and_feeds ${FUZZ_PUGIXML})
