# The frame sheet: the loader and cell cutter, the committed artwork measured against the
# figures it is drawn to, and the generator's output compared with the committed file.
set(TUNNIX_COMMITTED_SHEET ${PROJECT_SOURCE_DIR}/assets/tunnix_frames.bmp)

foreach(suite frame_sheet sheet_properties)
  add_executable(${suite}_tests ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE tunnix_core GTest::gtest_main)
  target_include_directories(${suite}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${suite}_tests PRIVATE TUNNIX_SHEET_PATH="${TUNNIX_COMMITTED_SHEET}")
  gtest_discover_tests(${suite}_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
endforeach()

# The generator renders 21 supersampled frames; slower still under the sanitizers.
tunnix_regenerates(NAME frame_sheet_regenerates_byte_for_byte TOOL make_sheet COMMITTED ${TUNNIX_COMMITTED_SHEET}
                   TIMEOUT 600)
