# Self-contained Linux binaries, for the releases: libstdc++ and libgcc
# linked in, and the symbols that the build machine's glibc versions newer
# than 2.28 bound to their old versions (glibc_floor_posix.c; programs also
# get their own start, glibc_floor_start_posix.c). Every shared object and
# program that links the platform layer gets both, so the library, kxread,
# hsmsim, the simulated drivers and, in the cross build, the test programs
# ask glibc for nothing newer than 2.28. libdl.so.2 and libpthread.so.0 are
# named even where libc.so.6 defines everything: before glibc 2.34 the old
# dl* and pthread functions live there.
option(KX_SELF_CONTAINED "Linux binaries for glibc 2.28 and newer, libstdc++ and libgcc linked in" OFF)
if(KX_SELF_CONTAINED AND NOT WIN32)
  set(_type "$<TARGET_PROPERTY:TYPE>")
  set(_linked "$<OR:$<STREQUAL:${_type},SHARED_LIBRARY>,$<STREQUAL:${_type},MODULE_LIBRARY>,$<STREQUAL:${_type},EXECUTABLE>>")
  set(_program "$<STREQUAL:${_type},EXECUTABLE>")
  target_sources(kx_platform INTERFACE
    "$<${_linked}:${CMAKE_CURRENT_LIST_DIR}/glibc_floor_posix.c>"
    "$<${_program}:${CMAKE_CURRENT_LIST_DIR}/glibc_floor_start_posix.c>")
  target_link_options(kx_platform INTERFACE
    "$<${_linked}:-static-libstdc++>"
    "$<${_linked}:-static-libgcc>"
    "$<${_linked}:LINKER:--push-state,--no-as-needed,-l:libdl.so.2,-l:libpthread.so.0,--pop-state>")
endif()
