# The frame sheet: the loader and cell cutter, the committed artwork measured against the
# figures it is drawn to, and the generator's output compared with the committed file.
set(TUNNIX_COMMITTED_SHEET ${PROJECT_SOURCE_DIR}/assets/tunnix_frames.bmp)

foreach(suite frame_sheet sheet_properties)
  add_executable(${suite}_tests ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE tunnix_core GTest::gtest_main)
  target_include_directories(${suite}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${suite}_tests PRIVATE TUNNIX_SHEET_PATH="${TUNNIX_COMMITTED_SHEET}")
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()

if(TARGET make_sheet)
  add_test(NAME frame_sheet_regenerates_byte_for_byte
           COMMAND ${CMAKE_COMMAND}
                   -DMAKE_SHEET=$<TARGET_FILE:make_sheet>
                   -DCOMMITTED=${TUNNIX_COMMITTED_SHEET}
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/regenerated_tunnix_frames.bmp
                   -P ${PROJECT_SOURCE_DIR}/tests/sheet/compare_regenerated.cmake)
  # The generator renders 21 supersampled frames; slower still under the sanitizers.
  set_tests_properties(frame_sheet_regenerates_byte_for_byte PROPERTIES TIMEOUT 600)
endif()
