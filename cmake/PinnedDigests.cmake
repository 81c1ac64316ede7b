# The digests of the two pinned judges beside the worker, taken at build time from the very
# files the build places there, so the worker trusts exactly the judges it ships with. A judge
# the build does not place gets an empty pin, which no file matches.
#
# Included from the top-level CMakeLists.txt after every subdirectory (configure mode), and run
# by the build itself in script mode (-P) to write the header.
if(CMAKE_SCRIPT_MODE_FILE)
  foreach(judge IN ITEMS BUTTERAUGLI_MAIN SSIMULACRA2)
    set(${judge}_DIGEST "")
    if(EXISTS "${${judge}}")
      file(SHA256 "${${judge}}" ${judge}_DIGEST)
    endif()
  endforeach()
  file(WRITE "${OUTPUT}.new"
    "// Written by the build from the judges it places beside the worker.\n"
    "#pragma once\n\n"
    "#include <string_view>\n\n"
    "namespace veltrin::pinned_digests {\n\n"
    "inline constexpr std::string_view butteraugliMain = \"${BUTTERAUGLI_MAIN_DIGEST}\";\n"
    "inline constexpr std::string_view ssimulacra2 = \"${SSIMULACRA2_DIGEST}\";\n\n"
    "}  // namespace veltrin::pinned_digests\n")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

set(pinned_header "${CMAKE_BINARY_DIR}/generated/VeltrinCore/PinnedDigests.h")
set(butteraugli_main "${VELTRIN_HELPERS_DIR}/butteraugli_main")
set(ssimulacra2 "${VELTRIN_HELPERS_DIR}/ssimulacra2")

set(pinned_depends OutsideTools)
# Naming the judges' targets also re-digests them whenever they are rebuilt.
foreach(judge IN ITEMS butteraugli_main ssimulacra2)
  if(TARGET ${judge})
    list(APPEND pinned_depends ${judge})
  endif()
endforeach()

add_custom_command(
  OUTPUT "${pinned_header}"
  COMMAND ${CMAKE_COMMAND} "-DBUTTERAUGLI_MAIN=${butteraugli_main}" "-DSSIMULACRA2=${ssimulacra2}"
          "-DOUTPUT=${pinned_header}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${pinned_depends} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Digesting the pinned judges")
add_custom_target(PinnedDigests DEPENDS "${pinned_header}")
target_include_directories(VeltrinCore PRIVATE "${CMAKE_BINARY_DIR}/generated")
# Only the two units that read the pins wait for the tools to be built and digested; the rest of
# the core compiles alongside them.
set_source_files_properties(
    "${PROJECT_SOURCE_DIR}/Sources/VeltrinCore/quality/BalancedNext.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/VeltrinCore/quality/ModernQualitySearch.cpp"
    TARGET_DIRECTORY VeltrinCore
    PROPERTIES OBJECT_DEPENDS "${pinned_header}")
