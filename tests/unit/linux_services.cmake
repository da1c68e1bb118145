# The Linux platform's non-GUI services (profile file, single instance, paths, trace, the
# XScreenSaver list command): plain C++ and POSIX, tested on real files and real processes.
add_executable(linux_services_tests
  ${CMAKE_CURRENT_LIST_DIR}/profile_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_trace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/close_on_signal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loop_kit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_setup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_trust_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_folder_test.cpp
)
target_link_libraries(linux_services_tests PRIVATE tunnix_posix GTest::gtest_main)
target_include_directories(linux_services_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(linux_services_tests PRIVATE
  TUNNIX_QT_MODULE_FILE="$<TARGET_FILE:tunnix-qt>"
  TUNNIX_MUSIC_MODULE_FILE="$<TARGET_FILE:tunnix-music>"
  TUNNIX_PRIVATE_MODULE_DIR="/usr/${TUNNIX_PRIVATE_MODULE_SUBDIR}"
  TUNNIX_PRIVATE_MODULE_SUBDIR="${TUNNIX_PRIVATE_MODULE_SUBDIR}")
add_dependencies(linux_services_tests tunnix-qt tunnix-music)
gtest_discover_tests(linux_services_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
