# The X layer's refresh of a RandR mode.
add_executable(xcb_refresh_tests ${CMAKE_CURRENT_LIST_DIR}/xcb_refresh_test.cpp)
target_link_libraries(xcb_refresh_tests PRIVATE tunnix_xcb GTest::gtest_main)
target_include_directories(xcb_refresh_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(xcb_refresh_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
