# Third-party code comes from Debian: packages for the native build, source
# packages (fetched by scripts/setup.sh into a cache outside the tree) for what
# the Windows build compiles.
set(KX_SOURCE_CACHE "$ENV{HOME}/.cache/kxcard/src" CACHE PATH
    "Folder with the unpacked Debian source packages (jsoncpp, gsoap)")
if(DEFINED ENV{KXCARD_CACHE})
  set(KX_SOURCE_CACHE "$ENV{KXCARD_CACHE}/src" CACHE PATH "" FORCE)
endif()

# jsoncpp
if(WIN32)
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
else()
  find_package(jsoncpp CONFIG REQUIRED)
  add_library(kx_jsoncpp INTERFACE)
  target_link_libraries(kx_jsoncpp INTERFACE jsoncpp_lib)
endif()

# GoogleTest, compiled from Debian's source for both builds.
if(KX_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()
