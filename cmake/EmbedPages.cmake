# The pages of assets/pages/, compressed with Brotli at build time and compiled into a library
# as the page bridge's embedded table (src/shell/bridge/embedded_assets.hpp).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(OLVEX_EMBED_PAGES_SOURCE ${CMAKE_CURRENT_LIST_DIR}/embed_pages.cpp)
set(OLVEX_PAGE_ROOT ${PROJECT_SOURCE_DIR}/assets/pages)

add_executable(olvex_embed_pages ${OLVEX_EMBED_PAGES_SOURCE})
target_link_libraries(olvex_embed_pages PRIVATE PkgConfig::BROTLI)

# Adds the generated table to `target` with Brotli's headers (the bridge decodes for clients that
# do not take it compressed, through libbrotlidec opened on first use:
# src/shell/bridge/brotli_library.cpp).
function(olvex_embed_pages target)
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS RELATIVE ${OLVEX_PAGE_ROOT} ${OLVEX_PAGE_ROOT}/*)
  list(SORT pages)
  set(absolute "")
  foreach(page ${pages})
    list(APPEND absolute ${OLVEX_PAGE_ROOT}/${page})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_pages.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND olvex_embed_pages ${output} ${OLVEX_PAGE_ROOT} ${pages}
    DEPENDS olvex_embed_pages ${absolute}
    COMMENT "Embedding the pages of assets/pages"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PUBLIC olvex_brotli_headers)
endfunction()
