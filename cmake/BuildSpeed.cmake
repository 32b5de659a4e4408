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

# Unity builds: how files are batched is in cmake/UnityBatches.cmake. Every file listed in
# cmake/unity-exclude.txt (one path a line, relative to the clone) is compiled alone.
# -DOLVEX_UNITY_TRACE=ON shows at configure time why a unit was started.
include(${CMAKE_CURRENT_LIST_DIR}/UnityBatches.cmake)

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
  olvex_unity_batches(batch ${batch_limit} "${excluded}" ${sources})
  # The units are our own files rather than CMake's unity builds: CMake's include their sources by
  # absolute path, which makes every unit of a clone in another folder miss the compiler cache
  # (CCACHE_BASEDIR rewrites the command line only, not what a file includes). Ours include them by
  # a path relative to the unit, and the build tree sits inside the clone, so the unit reads the
  # same in every clone. A file included this way is still named by its own path in diagnostics
  # and __FILE__.
  # A unit of one file is compiled as the file itself: the same object as without unity builds,
  # and the compiler still knows the file as the main file (GCC warns about types without
  # linkage in coroutine frames of included files only).
  # A unit is named after its first file, so a unit whose files did not change keeps its name and
  # its text, and its object stays in the compiler cache.
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/olvex_unity/${target})
  set(units "")
  set(indices "")
  if(batch_count GREATER 0)
    math(EXPR last "${batch_count} - 1")
    foreach(index RANGE ${last})
      list(APPEND indices ${index})
    endforeach()
  endif()
  foreach(index ${indices})
    list(LENGTH batch_${index} count)
    if(count LESS 2)
      continue()
    endif()
    list(GET batch_${index} 0 first)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${first})
    string(REGEX REPLACE "^(src|tests)/" "" name ${name})
    string(REGEX REPLACE "\\.cpp$" ".unit.cpp" name ${name})
    set(unit ${unit_dir}/${name})
    get_filename_component(dir ${unit} DIRECTORY)
    set(content "// Generated by cmake/BuildSpeed.cmake: one unity unit of ${target}.\n")
    foreach(member ${batch_${index}})
      file(RELATIVE_PATH included ${dir} ${member})
      string(APPEND content "#include \"${included}\"\n")
    endforeach()
    # Rewritten only when its text changes, so a configure run does not recompile the unit.
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
    set_source_files_properties(${batch_${index}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND units ${unit})
  endforeach()
  # Units of an earlier configure that no longer exist, so that the folder shows what is built.
  file(GLOB_RECURSE stale ${unit_dir}/*.cpp)
  if(units)
    list(REMOVE_ITEM stale ${units})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  if(units)
    target_sources(${target} PRIVATE ${units})
  endif()
endfunction()
