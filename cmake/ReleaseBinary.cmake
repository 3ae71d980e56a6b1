# What every binary of a release carries: on Windows a VERSIONINFO resource
# made from the project's version, and for every platform a link map, from
# which tests/build/check_linked_components.py finds out what the binary
# contains (each component must be listed in THIRD-PARTY-NOTICES.txt).
#
#   kx_release_binary(TARGET DESCRIPTION "what it is" [ORIGINAL_FILENAME name])
include_guard(GLOBAL)

set(KX_LINK_MAP_DIR "${CMAKE_BINARY_DIR}/linkmaps" CACHE INTERNAL
    "Folder with the link maps of the release binaries")

# The public header states the same version as project(): a mismatch stops
# the configuration instead of shipping a header that names another release.
file(STRINGS "${PROJECT_SOURCE_DIR}/api/kxcard.h" _kx_version_lines
     REGEX "^#define KX_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
set(_kx_header_version "")
foreach(_part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define KX_VERSION_${_part} ([0-9]+)" _m "${_kx_version_lines}")
  list(APPEND _kx_header_version "${CMAKE_MATCH_1}")
endforeach()
string(REPLACE ";" "." _kx_header_version "${_kx_header_version}")
string(REGEX MATCH "#define KX_VERSION_STRING \"([^\"]*)\"" _m "${_kx_version_lines}")
if(NOT _kx_header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "api/kxcard.h states version ${_kx_header_version} (\"${CMAKE_MATCH_1}\"), "
                      "project() states ${PROJECT_VERSION}: make them equal")
endif()

function(kx_release_binary target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;ORIGINAL_FILENAME" "")
  target_link_options(${target} PRIVATE "LINKER:-Map=${KX_LINK_MAP_DIR}/${target}.map")
  set_property(DIRECTORY APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${KX_LINK_MAP_DIR}/${target}.map")
  file(MAKE_DIRECTORY "${KX_LINK_MAP_DIR}")
  if(NOT WIN32)
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(KX_RC_FILETYPE 1)   # VFT_APP
    set(_suffix ".exe")
  else()
    set(KX_RC_FILETYPE 2)   # VFT_DLL
    set(_suffix ".dll")
  endif()
  if(arg_ORIGINAL_FILENAME)
    set(KX_RC_ORIGINAL_FILENAME "${arg_ORIGINAL_FILENAME}")
  else()
    get_target_property(_name ${target} OUTPUT_NAME)
    if(NOT _name)
      set(_name ${target})
    endif()
    set(KX_RC_ORIGINAL_FILENAME "${_name}${_suffix}")
  endif()
  set(KX_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(KX_RC_VERSION_COMMA "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(KX_RC_VERSION "${PROJECT_VERSION}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
endfunction()
