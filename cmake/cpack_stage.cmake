# CPACK_PRE_BUILD_SCRIPTS: the staged files all get the source date as their time, which the
# Windows installer keeps for each file it carries (NSIS's File records the file's time).
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged)
if(staged)
  execute_process(COMMAND touch -h -d @${CPACK_TUNNIX_SOURCE_DATE_EPOCH} -- ${staged}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
