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
