# Install step of a release (run by cpack): the project's source as
# source/kxcard-<version>-source.tar.gz, made by `git archive` from the
# commit being packaged (with uncommitted changes of tracked files, if any,
# through `git stash create`, which changes nothing in the work tree).
# Expects KX_SOURCE_DIR and KX_VERSION.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_name "kxcard-${KX_VERSION}-source")
execute_process(COMMAND git -C "${KX_SOURCE_DIR}" stash create
                OUTPUT_VARIABLE _tree OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the release's source archive needs the git checkout of the project")
endif()
if(_tree STREQUAL "")
  set(_tree HEAD)
endif()
file(MAKE_DIRECTORY "${_root}/source")
execute_process(COMMAND git -C "${KX_SOURCE_DIR}" archive --format=tar.gz "--prefix=${_name}/"
                        -o "${_root}/source/${_name}.tar.gz" "${_tree}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND git -C "${KX_SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_tree STREQUAL "HEAD")
  set(_state "commit ${_commit}")
else()
  set(_state "commit ${_commit} with uncommitted changes (a development build, not a release)")
endif()
file(WRITE "${_root}/source/SOURCE.txt"
"${_name}.tar.gz is the complete source of kxcard ${KX_VERSION} as built for
this archive: ${_state}.
The third-party parts are compiled from the Debian packages that
THIRD-PARTY-NOTICES.txt names with their versions.
")
