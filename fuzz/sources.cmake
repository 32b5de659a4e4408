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
