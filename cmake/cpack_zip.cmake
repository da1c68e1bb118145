# CPACK_POST_BUILD_SCRIPTS: the zip made again from the staged files, members in name order
# (CPack's ZIP writer takes them in the order the file system lists them) and without the
# packager's user and group (which libarchive records); times the source date, in UTC
# (cmake/cpack_environment.cmake). Info-ZIP's -X leaves out every extra field.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
       "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT members)
  list(JOIN members "\n" listing)
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}.members" "${listing}\n")
  file(REMOVE "${package}")
  find_program(TUNNIX_ZIP zip REQUIRED)
  execute_process(COMMAND ${TUNNIX_ZIP} -X -9 -q "${package}" -@
                  WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}"
                  INPUT_FILE "${CPACK_TEMPORARY_DIRECTORY}.members"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
