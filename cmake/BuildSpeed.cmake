# Build-time helpers: precompiled headers shared between targets and unity builds of the test
# programs. Only third-party and standard headers go into a precompiled header: a header of ours
# there would rebuild a whole target whenever it changes.
#
# -DOLVEX_PCH=OFF and -DOLVEX_UNITY=OFF turn each off (a build without them checks that every
# file includes what it uses).
option(OLVEX_PCH "Precompiled headers for the libraries, tests and benchmarks" ON)
option(OLVEX_UNITY "Unity builds of the test programs" ON)
set(OLVEX_UNITY_BATCH 4 CACHE STRING "Test files per unity unit")
# The libraries too, in small units: each file of ours pays some two seconds for loading the
# precompiled header and parsing our own headers, which a unit pays once (four files compile in
# about half the time of the four alone). Touching one file recompiles its unit, a few seconds.
# Files listed in cmake/unity-heavy.txt take a third of the 30-second budget alone and are
# compiled on their own; the ThreadSanitizer preset, which nobody rebuilds one file at a time,
# batches 8 files and groups those too (OLVEX_UNITY_HEAVY_ALONE=OFF).
option(OLVEX_UNITY_LIBS "Unity builds of the libraries too" ON)
set(OLVEX_UNITY_LIBS_BATCH 4 CACHE STRING "Library files per unity unit")
option(OLVEX_UNITY_HEAVY_ALONE "Compile the files of cmake/unity-heavy.txt on their own" ON)

set(OLVEX_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstring>
  <deque> <exception> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <set> <span> <sstream> <stdexcept> <string> <string_view> <system_error> <thread>
  <tuple> <type_traits> <unordered_map> <utility> <variant> <vector>)
set(OLVEX_PCH_ASIO
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/bind_cancellation_slot.hpp>
  <boost/asio/cancellation_signal.hpp> <boost/asio/co_spawn.hpp> <boost/asio/executor_work_guard.hpp>
  <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
  <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp>)
# Only what nearly every test file uses: a larger header costs more to load than it saves.
set(OLVEX_PCH_TEST ${OLVEX_PCH_STD} <boost/asio/awaitable.hpp> <gtest/gtest.h>)

# The first call for a set of headers builds the precompiled header in `owner`; later targets with
# the same compile flags reuse it.
function(olvex_pch target owner)
  if(NOT OLVEX_PCH)
    return()
  endif()
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# Unity builds. Files are batched in the order of their paths, at most `batch` to a unit, and
# never beside a file that defines a name of its own at namespace scope (a helper, a type, a
# constant, a test) that the unit already holds: our files declare those at column 0, so they are
# read from there. A file with a macro of its own or a `using namespace` other than literals would
# reach the files after it, so it gets a unit of its own; so does every file listed in
# cmake/unity-exclude.txt (one path a line, relative to the clone). -DOLVEX_UNITY_TRACE=ON shows at configure time why a unit was started.
# The namespaces a file declares itself or through the headers of ours it includes directly, in
# `out`; a nested one-word namespace counts as inside the last namespace opened before it.
function(olvex_unity_namespaces source out)
  get_filename_component(dir ${source} DIRECTORY)
  file(STRINGS ${source} includes REGEX "^#include \"")
  set(files ${source})
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include \"([^\"]+)\"")
      foreach(base ${dir} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
        if(EXISTS ${base}/${CMAKE_MATCH_1})
          list(APPEND files ${base}/${CMAKE_MATCH_1})
          break()
        endif()
      endforeach()
    endif()
  endforeach()
  set(found "")
  foreach(file ${files})
    file(STRINGS ${file} opened REGEX "^namespace [A-Za-z_:]+ {")
    set(outer "")
    foreach(line IN LISTS opened)
      string(REGEX REPLACE "^namespace ([A-Za-z_:]+) {.*" "\\1" name "${line}")
      if(name MATCHES "::" OR name STREQUAL "olvex" OR outer STREQUAL "")
        set(outer ${name})
        list(APPEND found ${name})
      else()
        list(APPEND found ${outer}::${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The namespaces that would change what a name `x::…` written in the file refers to if a file
# before it in the unit declared them (one after it comes too late to matter): x inside each namespace around the file's own code, inner to the
# one the file itself finds.
function(olvex_unity_lookups source declared out)
  file(STRINGS ${source} opened REGEX "^namespace [A-Za-z_:]+ {" LIMIT_COUNT 1)
  set(result "")
  if(opened MATCHES "^namespace ([A-Za-z_:]+) {")
    string(REPLACE "::" ";" parts ${CMAKE_MATCH_1})
    file(READ ${source} text)
    string(REGEX MATCHALL "[^:A-Za-z0-9_][a-z][a-z0-9_]*::" used "${text}")
    list(TRANSFORM used REPLACE "^.(.*)::$" "\\1")
    list(REMOVE_DUPLICATES used)
    list(REMOVE_ITEM used std boost)
    set(scopes "")
    set(scope "")
    foreach(part ${parts})
      if(scope STREQUAL "")
        set(scope ${part})
      else()
        set(scope ${scope}::${part})
      endif()
      list(PREPEND scopes ${scope})
    endforeach()
    foreach(name ${used})
      foreach(scope ${scopes})
        if("${scope}::${name}" IN_LIST declared)
          break()
        endif()
        list(APPEND result ${scope}::${name})
      endforeach()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(olvex_unity target batch_limit)
  if(NOT OLVEX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(exclude_file ${PROJECT_SOURCE_DIR}/cmake/unity-exclude.txt)
  set(excluded "")
  if(EXISTS ${exclude_file})
    file(STRINGS ${exclude_file} excluded REGEX "^[^#]")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exclude_file})
  endif()
  set(heavy_file ${PROJECT_SOURCE_DIR}/cmake/unity-heavy.txt)
  if(OLVEX_UNITY_HEAVY_ALONE AND EXISTS ${heavy_file})
    file(STRINGS ${heavy_file} heavy REGEX "^[^#]")
    list(APPEND excluded ${heavy})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${heavy_file})
  endif()
  list(SORT sources)
  set(batch 0)
  set(batch_size 0)
  set(batch_names "")
  set(batch_declared "")
  set(batch_alone OFF)
  foreach(source ${sources})
    get_source_file_property(generated ${source} GENERATED)
    if(generated OR NOT EXISTS ${source} OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    file(STRINGS ${source} lines REGEX "^[A-Za-z_#]")
    set(names "")
    set(alone OFF)
    if(relative IN_LIST excluded)
      set(alone ON)
    endif()
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define" OR (line MATCHES "^using namespace " AND NOT line MATCHES "_literals;"))
        set(alone ON)
      elseif(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)")
        list(APPEND names "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      elseif(line MATCHES "^OLVEX_COMMAND_ARG_TYPE\\(([A-Za-z0-9_:]+)")
        # Several command files name the same argument type for the registry.
        list(APPEND names "arg_type:${CMAKE_MATCH_1}")
      elseif(line MATCHES "^(namespace|#|template|extern|public|private|protected)")
      elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line MATCHES "^using ")
      elseif(line MATCHES "^(struct|class|union|enum|enum class|enum struct) +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(line MATCHES "^[^(=]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*) *(\\(|=|\\[|{|;)")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    olvex_unity_namespaces(${source} declared)
    olvex_unity_lookups(${source} "${declared}" lookups)
    set(clash OFF)
    foreach(name IN LISTS lookups)
      if(name IN_LIST batch_declared)
        set(clash ON)
      endif()
    endforeach()
    if(clash AND OLVEX_UNITY_TRACE)
      message(STATUS "unity: ${relative} starts a unit (a namespace of another file would hide one it uses)")
    endif()
    foreach(name IN LISTS names)
      if(name IN_LIST batch_names)
        if(OLVEX_UNITY_TRACE)
          message(STATUS "unity: ${relative} starts a unit (${name})")
        endif()
        set(clash ON)
        break()
      endif()
    endforeach()
    if(alone OR clash OR batch_size GREATER_EQUAL batch_limit OR batch_alone)
      math(EXPR batch "${batch} + 1")
      set(batch_size 0)
      set(batch_names "")
      set(batch_declared "")
    endif()
    if(alone AND OLVEX_UNITY_TRACE)
      message(STATUS "unity: ${relative} alone")
    endif()
    set(batch_alone ${alone})
    math(EXPR batch_size "${batch_size} + 1")
    list(APPEND batch_names ${names})
    list(APPEND batch_declared ${declared})
    list(APPEND members_${batch} ${source})
  endforeach()
  # The units are our own files rather than CMake's unity builds: CMake's include their sources by
  # absolute path, which makes every unit of a clone in another folder miss the compiler cache
  # (CCACHE_BASEDIR rewrites the command line only, not what a file includes). Ours include them by
  # a path relative to the unit, and the build tree sits inside the clone, so the unit reads the
  # same in every clone. A file included this way is still named by its own path in diagnostics
  # and __FILE__.
  # A unit of one file is compiled as the file itself: the same object as without unity builds,
  # and the compiler still knows the file as the main file (GCC warns about types without
  # linkage in coroutine frames of included files only).
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/olvex_unity/${target})
  set(units "")
  foreach(index RANGE ${batch})
    list(LENGTH members_${index} count)
    if(count LESS 2)
      continue()
    endif()
    set(unit ${unit_dir}/unit_${index}.cpp)
    set(content "// Generated by cmake/BuildSpeed.cmake: one unity unit of ${target}.\n")
    foreach(member ${members_${index}})
      file(RELATIVE_PATH included ${unit_dir} ${member})
      string(APPEND content "#include \"${included}\"\n")
    endforeach()
    # Rewritten only when its text changes, so a configure run does not recompile the unit.
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
    set_source_files_properties(${members_${index}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND units ${unit})
  endforeach()
  if(units)
    target_sources(${target} PRIVATE ${units})
  endif()
endfunction()
