# The release for integrators: `cpack` in a build tree makes a ZIP (Windows
# build) or a tar.gz (Linux build) with the library, its header, .def and
# import library, a commented hsmconfig.ini, the integration guide in English
# and Chinese, the host samples (sources), kxread, hsmsim, and the simulated
# drivers in a folder of their own.
install(TARGETS kxcard
        RUNTIME DESTINATION .
        LIBRARY DESTINATION .
        ARCHIVE DESTINATION .)
install(FILES api/kxcard.h packaging/hsmconfig.ini docs/integration-guide.md
              docs/integration-guide.zh-CN.md DESTINATION .)
# The samples as integrators build them: sources and READMEs, not the build
# rules of this project.
install(DIRECTORY samples/ DESTINATION samples PATTERN CMakeLists.txt EXCLUDE)
if(WIN32)
  install(FILES api/kxcard.def DESTINATION .)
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

set(CPACK_PACKAGE_NAME kxcard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-x86_64)
endif()
set(CPACK_PACKAGE_FILE_NAME "kxcard-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
include(CPack)
