# The XScreenSaver module: its command line and its form on the fake runtime, the lock that
# picks the one copy that plays the tune, and the daemon's list it adds itself to. Included
# from tests/unit/CMakeLists.txt.
add_executable(module_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/module_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_form_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_lock_test.cpp)
target_link_libraries(module_unit_tests PRIVATE tunnix_core tunnix_posix GTest::gtest_main)
target_include_directories(module_unit_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
gtest_discover_tests(module_unit_tests NO_PRETTY_VALUES TEST_PREFIX "module." DISCOVERY_TIMEOUT 60)

# The module's settings file the build fills for the Debian package, read as XScreenSaver does.
add_executable(module_settings_file_tests ${CMAKE_CURRENT_LIST_DIR}/module_settings_file_test.cpp)
target_link_libraries(module_settings_file_tests PRIVATE tunnix_core GTest::gtest_main)
target_compile_definitions(module_settings_file_tests PRIVATE TUNNIX_MODULE_XML="${PROJECT_BINARY_DIR}/packaging/tunnix.xml")
add_dependencies(module_settings_file_tests module_settings_file)
gtest_discover_tests(module_settings_file_tests NO_PRETTY_VALUES TEST_PREFIX "module." DISCOVERY_TIMEOUT 60)
