# The committed assets are the generators' output: a generator run into a scratch file must give
# the committed file byte for byte, so that the generator stays the source of truth and stays
# deterministic. Included from tests/CMakeLists.txt, it gives
#   tunnix_regenerates(NAME test TOOL target COMMITTED file [TIMEOUT seconds])
# and each test runs this same file as a script:
#   cmake -DTOOL=<generator> -DOUT=<scratch file> -DCOMMITTED=<asset> -P regenerates.cmake
if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(tunnix_regenerates)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TOOL;COMMITTED;TIMEOUT" "")
    if(NOT TARGET ${arg_TOOL})
      return()
    endif()
    get_filename_component(asset ${arg_COMMITTED} NAME)
    add_test(NAME ${arg_NAME}
      COMMAND ${CMAKE_COMMAND}
        -DTOOL=$<TARGET_FILE:${arg_TOOL}>
        -DOUT=${CMAKE_CURRENT_BINARY_DIR}/regenerated.${asset}
        -DCOMMITTED=${arg_COMMITTED}
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    if(arg_TIMEOUT)
      set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
  endfunction()
  return()
endif()

foreach(var TOOL OUT COMMITTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "regenerates.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(tool_name "${TOOL}" NAME)
file(REMOVE "${OUT}")
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${tool_name} failed (${status})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  file(SIZE "${OUT}" out_size)
  file(SIZE "${COMMITTED}" committed_size)
  message(FATAL_ERROR "${tool_name}'s ${OUT} (${out_size} bytes) differs from ${COMMITTED} "
                      "(${committed_size} bytes): either the generator changed without the asset "
                      "being regenerated, or it is not deterministic here")
endif()
file(REMOVE "${OUT}")
message(STATUS "${tool_name} regenerates ${COMMITTED} byte for byte")
