# The template layer made and asked: a stub declared but not written fails the link here.
add_executable(template_layer_tests ${CMAKE_CURRENT_LIST_DIR}/template_layer_test.cpp)
target_link_libraries(template_layer_tests PRIVATE tunnix_template GTest::gtest_main)
target_include_directories(template_layer_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(template_layer_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
