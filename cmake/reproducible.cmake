# The same source gives the same bytes, wherever and whenever it is built:
# - one time for every stamp the builds and packages carry, TUNNIX_SOURCE_DATE_EPOCH: the
#   SOURCE_DATE_EPOCH of the environment if set, else the last commit's time, else (a source
#   tree without git) the release date of this version (TUNNIX_RELEASE_EPOCH, version.cmake);
# - no build path in any object: the source folder is "." in file names, debug information and
#   __FILE__;
# - no __DATE__ or __TIME__ in our code;
# - the Windows programs carry the source date as their link time, not the clock's.
# The time is written to generated/source_date_epoch for the tests and the package scripts.

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(TUNNIX_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  set(source_date_from "SOURCE_DATE_EPOCH")
else()
  set(TUNNIX_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE TUNNIX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0 OR NOT TUNNIX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      set(TUNNIX_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(TUNNIX_SOURCE_DATE_EPOCH STREQUAL "")
    set(TUNNIX_SOURCE_DATE_EPOCH ${TUNNIX_RELEASE_EPOCH})
    set(source_date_from "the release date (no git history)")
  else()
    set(source_date_from "the last commit")
  endif()
endif()
message(STATUS "Source date: ${TUNNIX_SOURCE_DATE_EPOCH}, from ${source_date_from}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/source_date_epoch CONTENT "${TUNNIX_SOURCE_DATE_EPOCH}\n")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The build folder is mapped on its own when it is not inside the source folder. GCC tries
  # the last given map first.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" binary_in_source)
  if(NOT binary_in_source EQUAL 0)
    add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  endif()
  add_compile_options(-Werror=date-time)
endif()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ld writes SOURCE_DATE_EPOCH, when set, as the PE header's TimeDateStamp in place of the
  # clock; strip does the same when CPack strips the packaged copies.
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TUNNIX_SOURCE_DATE_EPOCH})
  endforeach()
endif()
