# Regenerates the frame sheet and compares it with the committed file byte for byte, so the
# generator stays the source of truth for the artwork.
#   cmake -DMAKE_SHEET=<make_sheet> -DCOMMITTED=<assets/tunnix_frames.bmp> -DOUT=<scratch.bmp>
#         -P compare_regenerated.cmake
foreach(var MAKE_SHEET COMMITTED OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compare_regenerated.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE "${OUT}")
execute_process(COMMAND "${MAKE_SHEET}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_sheet failed (${status})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  file(SIZE "${OUT}" out_size)
  file(SIZE "${COMMITTED}" committed_size)
  message(FATAL_ERROR "the regenerated sheet ${OUT} (${out_size} bytes) differs from "
                      "${COMMITTED} (${committed_size} bytes): either the generator changed "
                      "without the asset being regenerated, or it is not deterministic here")
endif()
file(REMOVE "${OUT}")
message(STATUS "regenerated sheet matches ${COMMITTED}")
