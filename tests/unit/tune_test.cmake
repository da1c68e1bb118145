# The generator still makes the committed tune, byte for byte, so that it stays the source of
# truth. Included from tests/unit/CMakeLists.txt, this file adds the test; the test runs this
# same file as a script:
#   cmake -DMAKE_TUNE=<make_tune> -DOUT=<temporary .mid> -DCOMMITTED=<assets/kelvaro.mid> -P tune_test.cmake
if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(TARGET make_tune)
    add_test(NAME tune_regenerates_byte_for_byte
      COMMAND ${CMAKE_COMMAND}
        -DMAKE_TUNE=$<TARGET_FILE:make_tune>
        -DOUT=${CMAKE_CURRENT_BINARY_DIR}/kelvaro.regenerated.mid
        -DCOMMITTED=${PROJECT_SOURCE_DIR}/assets/kelvaro.mid
        -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

foreach(var MAKE_TUNE OUT COMMITTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tune_test.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE "${OUT}")
execute_process(COMMAND "${MAKE_TUNE}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_tune failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from ${COMMITTED}: run make_tune on ${COMMITTED} and commit it")
endif()
file(REMOVE "${OUT}")
