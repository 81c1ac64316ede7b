# The pins of the video encoder beside the worker: the code digests of the x264 program the
# build places there and of the libx264 it loads (Debian's x264 is a thin front end over its
# library), taken at build time by code-digest, which computes the very digest the worker
# checks. The library is the copy staged beside x264, which x264 loads through its run path
# ($ORIGIN), so the pins hold for what is shipped wherever the folder is put; the pin keeps
# only its file name. A build that places no x264 gets empty pins, which no file matches.
#
# Included from the top-level CMakeLists.txt (configure mode), and run by the build itself in
# script mode (-P) to write the header.
if(CMAKE_SCRIPT_MODE_FILE)
  set(program_digest "")
  set(library_digest "")
  set(library_name "")
  if(EXISTS "${X264}")
    execute_process(COMMAND "${DIGEST}" "${X264}" OUTPUT_VARIABLE program_digest
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${X264}" RESOLVED_DEPENDENCIES_VAR libraries
         PRE_INCLUDE_REGEXES "libx264\\.so" PRE_EXCLUDE_REGEXES ".*")
    list(LENGTH libraries found)
    if(NOT found EQUAL 1)
      message(FATAL_ERROR "x264 loads ${found} libx264 libraries: ${libraries}")
    endif()
    list(GET libraries 0 library_path)
    get_filename_component(library_folder "${library_path}" DIRECTORY)
    get_filename_component(x264_folder "${X264}" DIRECTORY)
    if(NOT library_folder STREQUAL x264_folder)
      message(FATAL_ERROR "x264 loads ${library_path}, not a libx264 beside it: run scripts/install-tools")
    endif()
    get_filename_component(library_name "${library_path}" NAME)
    execute_process(COMMAND "${DIGEST}" "${library_path}" OUTPUT_VARIABLE library_digest
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(WRITE "${OUTPUT}.new"
    "// Written by the build from the x264 it places beside the worker.\n"
    "#pragma once\n\n"
    "#include <string_view>\n\n"
    "namespace veltrin::pinned_x264 {\n\n"
    "inline constexpr std::string_view program = \"${program_digest}\";\n"
    "inline constexpr std::string_view library = \"${library_digest}\";\n"
    "inline constexpr std::string_view libraryName = \"${library_name}\";\n\n"
    "}  // namespace veltrin::pinned_x264\n")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

set(pinned_x264_header "${CMAKE_BINARY_DIR}/generated/VeltrinWorker/PinnedX264.h")
set(pinned_x264_depends OutsideTools code-digest "${CMAKE_CURRENT_LIST_FILE}")
if(EXISTS "${VELTRIN_TOOLS_DIR}/x264")
  file(GLOB x264_libraries "${VELTRIN_TOOLS_DIR}/libx264.so*")
  foreach(library IN LISTS x264_libraries)
    get_filename_component(library_name "${library}" NAME)
    list(APPEND pinned_x264_depends "${VELTRIN_HELPERS_DIR}/${library_name}")
  endforeach()
  list(APPEND pinned_x264_depends "${VELTRIN_HELPERS_DIR}/x264")
endif()
add_custom_command(
  OUTPUT "${pinned_x264_header}"
  COMMAND ${CMAKE_COMMAND} "-DX264=${VELTRIN_HELPERS_DIR}/x264" "-DDIGEST=$<TARGET_FILE:code-digest>"
          "-DOUTPUT=${pinned_x264_header}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${pinned_x264_depends}
  COMMENT "Digesting the pinned encoder")
add_custom_target(PinnedX264 DEPENDS "${pinned_x264_header}")
add_dependencies(VeltrinWorkerLib PinnedX264)
target_include_directories(VeltrinWorkerLib PRIVATE "${CMAKE_BINARY_DIR}/generated")
