# The release for integrators: `cpack` in a build tree makes a ZIP (Windows
# build) or a tar.gz (Linux build, x86_64 or aarch64) with the library, its
# header, .def and import library (Windows), pkg-config and CMake package
# files (Linux), a commented hsmconfig.ini, the integration guide in English
# and Chinese, the host samples (sources), kxread, hsmsim, and the simulated
# drivers in a folder of their own.
install(TARGETS kxcard
        RUNTIME DESTINATION .
        LIBRARY DESTINATION .
        ARCHIVE DESTINATION . EXCLUDE_FROM_ALL)
install(FILES api/kxcard.h packaging/hsmconfig.ini docs/integration-guide.md
              docs/integration-guide.zh-CN.md DESTINATION .)
# The samples as integrators build them: sources and READMEs, not the build
# rules of this project.
install(DIRECTORY samples/ DESTINATION samples PATTERN CMakeLists.txt EXCLUDE)
if(WIN32)
  # kxcard.lib is the import library made for callers of the header (see
  # api/CMakeLists.txt), not the linker's own; kxcard.def is the export list
  # that it is made from, so that an integrator's own dlltool -k makes one
  # that links (the DLL's own .def would give _KX_ReadCard, not
  # _KX_ReadCard@4).
  install(FILES "${KX_IMPORT_LIBRARY}" DESTINATION .)
  install(FILES api/kxcard-import.def DESTINATION . RENAME kxcard.def)
  # The 64-bit bridge, in the folder x64 where a deployment has it (the
  # reading process it starts, kxhost.exe, is installed beside the library
  # by hosts/kxhost).
  install(FILES "${CMAKE_BINARY_DIR}/bin/x64/kxcard.dll" DESTINATION x64)
  find_program(KX_OBJCOPY_X64 NAMES x86_64-w64-mingw32-objcopy REQUIRED)
else()
  # What a Linux host builds against: pkg-config (lib/pkgconfig/kxcard.pc) and
  # find_package(kxcard) (lib/cmake/kxcard), both relative to the release
  # folder wherever it is unpacked.
  include(CMakePackageConfigHelpers)
  get_target_property(KX_SOVERSION kxcard SOVERSION)
  set(_pkg "${CMAKE_BINARY_DIR}/packaging")
  configure_file(packaging/linux/kxcard.pc.in "${_pkg}/kxcard.pc" @ONLY)
  configure_file(packaging/linux/kxcardConfig.cmake.in "${_pkg}/kxcardConfig.cmake" @ONLY)
  write_basic_package_version_file("${_pkg}/kxcardConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${_pkg}/kxcard.pc" DESTINATION lib/pkgconfig)
  install(FILES "${_pkg}/kxcardConfig.cmake" "${_pkg}/kxcardConfigVersion.cmake"
          DESTINATION lib/cmake/kxcard)
endif()
install(TARGETS kxread RUNTIME DESTINATION .)
if(TARGET hsmsim)
  install(TARGETS hsmsim RUNTIME DESTINATION .)
endif()
if(WIN32)
  set(_driver_glob "SSCardDriver_*_KX.dll")
else()
  set(_driver_glob "SSCardDriver_*_KX.so")
endif()
install(DIRECTORY "${KX_SIMDRIVERS_DIR}/" DESTINATION simulated-drivers
        FILES_MATCHING PATTERN "${_driver_glob}")
install(FILES "${KX_SIMREADER_SAMPLE_INI}" packaging/simulated-drivers/README.txt
        DESTINATION simulated-drivers)
# The two configuration files of README.txt's encryption-machine read.
install(FILES packaging/encryption-machine/hsmconfig.ini packaging/encryption-machine/simreader.ini
        DESTINATION simulated-drivers/encryption-machine)

# What an integrator reads first and what the licences ask for: README.txt
# (English, Chinese) with the first read in a few steps, the change log, the
# project's licence, the third-party notices generated for this platform's
# binaries, and the project's source.
if(WIN32)
  set(KX_RELEASE_PLATFORM win32)
else()
  set(KX_RELEASE_PLATFORM linux)
endif()
set(_docs "${CMAKE_BINARY_DIR}/release-docs")
foreach(_readme README.txt README.zh-CN.txt)
  configure_file("packaging/${KX_RELEASE_PLATFORM}/${_readme}.in" "${_docs}/${_readme}" @ONLY)
  if(WIN32)
    # Line ends of Windows, so that every editor shows the lines.
    file(READ "${_docs}/${_readme}" _text)
    string(REPLACE "\n" "\r\n" _text "${_text}")
    file(WRITE "${_docs}/${_readme}" "${_text}")
  endif()
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT "${_docs}/THIRD-PARTY-NOTICES.txt"
  COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/packaging/third_party_notices.py"
          --platform ${KX_RELEASE_PLATFORM} --version ${PROJECT_VERSION}
          --source-cache "${KX_SOURCE_CACHE}" -o "${_docs}/THIRD-PARTY-NOTICES.txt"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/third_party_notices.py"
  COMMENT "THIRD-PARTY-NOTICES.txt of the ${KX_RELEASE_PLATFORM} release")
add_custom_target(kx_release_notices ALL DEPENDS "${_docs}/THIRD-PARTY-NOTICES.txt")
# The release's CHANGELOG.md: the repository's without its "## Unreleased"
# section, whose changes are not in this version.
file(READ CHANGELOG.md _changes)
string(FIND "${_changes}" "\n## Unreleased\n" _start)
if(_start GREATER -1)
  string(SUBSTRING "${_changes}" 0 ${_start} _before)
  math(EXPR _rest_start "${_start} + 1")
  string(SUBSTRING "${_changes}" ${_rest_start} -1 _rest)
  string(FIND "${_rest}" "\n## " _next)
  set(_after "")
  if(_next GREATER -1)
    string(SUBSTRING "${_rest}" ${_next} -1 _after)
  endif()
  set(_changes "${_before}${_after}")
endif()
file(WRITE "${_docs}/CHANGELOG.md" "${_changes}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
install(FILES LICENSE "${_docs}/CHANGELOG.md" "${_docs}/THIRD-PARTY-NOTICES.txt" "${_docs}/README.txt"
              "${_docs}/README.zh-CN.txt" DESTINATION .)
install(CODE "set(KX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(KX_VERSION \"${PROJECT_VERSION}\")
set(KX_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(KX_OBJCOPY_X64 \"${KX_OBJCOPY_X64}\")
set(KX_DEBUG_STAGING \"${CMAKE_BINARY_DIR}/release-debug\")")
install(SCRIPT packaging/source_archive.cmake)
# Stripped binaries, their debug information in a separate archive.
install(SCRIPT packaging/split_debug.cmake)
set(CPACK_KX_DEBUG_STAGING "${CMAKE_BINARY_DIR}/release-debug")
if(WIN32)
  set(CPACK_KX_DEBUG_FORMAT zip)
else()
  set(CPACK_KX_DEBUG_FORMAT tgz)
endif()
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/debug_archive.cmake")

set(CPACK_PACKAGE_NAME kxcard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME "kxcard-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
include(CPack)
