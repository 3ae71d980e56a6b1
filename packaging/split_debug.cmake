# Install step of a release (run by cpack): every binary in the staged tree
# loses its debug information, which goes to a file of its own under
# KX_DEBUG_STAGING with the same relative path plus ".debug"; the stripped
# binary names that file in .gnu_debuglink (gdb, addr2line and most crash
# dump tools follow it when the file is beside the binary).
# Expects KX_OBJCOPY and KX_DEBUG_STAGING (folder of the debug tree); the
# binaries under x64/ (the 64-bit bridge) need KX_OBJCOPY_X64.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(_top "${_root}" NAME)
set(_debug_root "${KX_DEBUG_STAGING}/${_top}")
file(REMOVE_RECURSE "${KX_DEBUG_STAGING}")
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_root}" "${_root}/*")
foreach(_rel IN LISTS _files)
  set(_file "${_root}/${_rel}")
  if(IS_SYMLINK "${_file}" OR _rel MATCHES "^(samples|source)/")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(NOT _magic MATCHES "^(4d5a|7f454c46)")   # "MZ" (PE), "\x7fELF"
    continue()
  endif()
  set(_objcopy "${KX_OBJCOPY}")
  if(_rel MATCHES "^x64/")
    set(_objcopy "${KX_OBJCOPY_X64}")
  endif()
  set(_debug "${_debug_root}/${_rel}.debug")
  get_filename_component(_dir "${_debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  execute_process(COMMAND "${_objcopy}" --only-keep-debug "${_file}" "${_debug}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${_objcopy}" --strip-all "--add-gnu-debuglink=${_debug}" "${_file}"
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "Debug information split off: ${_rel} -> ${_top}/${_rel}.debug")
endforeach()
