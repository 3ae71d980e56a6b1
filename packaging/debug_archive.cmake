# After cpack made a release archive: the archive of its debug files beside
# it (kxcard-<version>-<system>-debug.zip or .tar.gz), laid out like the
# release so that unpacking both into one place puts every .debug file beside
# its binary.
set(_name "${CPACK_PACKAGE_FILE_NAME}-debug")
if(CPACK_KX_DEBUG_FORMAT STREQUAL "zip")
  set(_archive "${CPACK_PACKAGE_DIRECTORY}/${_name}.zip")
  set(_flags cf)
  set(_format --format=zip)
else()
  set(_archive "${CPACK_PACKAGE_DIRECTORY}/${_name}.tar.gz")
  set(_flags czf)
  set(_format --format=gnutar)
endif()
file(GLOB _top RELATIVE "${CPACK_KX_DEBUG_STAGING}" "${CPACK_KX_DEBUG_STAGING}/*")
if(NOT _top)
  message(FATAL_ERROR "no debug files in ${CPACK_KX_DEBUG_STAGING}")
endif()
file(REMOVE "${_archive}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${_flags} "${_archive}" ${_format} ${_top}
                WORKING_DIRECTORY "${CPACK_KX_DEBUG_STAGING}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Debug archive ${_archive} generated.")
