# Third-party code comes from Debian: packages, and source packages (fetched by
# scripts/setup.sh into a cache outside the tree) for what the builds compile.
set(KX_SOURCE_CACHE "$ENV{HOME}/.cache/kxcard/src" CACHE PATH
    "Folder with the unpacked Debian source packages (jsoncpp, gsoap)")
if(DEFINED ENV{KXCARD_CACHE})
  set(KX_SOURCE_CACHE "$ENV{KXCARD_CACHE}/src" CACHE PATH "" FORCE)
endif()

# jsoncpp, compiled from Debian's source package into a static library for
# every build: the released libraries carry it inside instead of depending on
# the system's libjsoncpp, and all builds test the same code.
set(_json "${KX_SOURCE_CACHE}/jsoncpp")
if(NOT EXISTS "${_json}/src/lib_json/json_value.cpp")
  message(FATAL_ERROR "jsoncpp source not found in ${_json}; run scripts/setup.sh")
endif()
add_library(kx_jsoncpp STATIC
  "${_json}/src/lib_json/json_reader.cpp"
  "${_json}/src/lib_json/json_value.cpp"
  "${_json}/src/lib_json/json_writer.cpp")
target_include_directories(kx_jsoncpp SYSTEM PUBLIC "${_json}/include")
target_compile_options(kx_jsoncpp PRIVATE -w)

# GoogleTest, compiled from Debian's source for both builds.
if(KX_BUILD_TESTS)
  # Debian's built GoogleTest natively; its source for the cross builds.
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG QUIET)
  endif()
  if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    if(WIN32)
      # The win32 thread model lacks what GoogleTest's Notification uses.
      target_compile_options(gtest PUBLIC
        "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/gtest_notification.h>")
    endif()
  endif()
endif()
