# The three Linux layers' key maps side by side: one table of keys, each layer's answer.
add_executable(key_code_tests ${CMAKE_CURRENT_LIST_DIR}/key_codes_test.cpp)
target_link_libraries(key_code_tests PRIVATE tunnix_xcb tunnix_wayland tunnix_qt GTest::gtest_main)
target_include_directories(key_code_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(key_code_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/key_codes.lsan.supp")
