# The background music on Linux: the media control on libfluidsynth, and the tune.
# Included from tests/unit/CMakeLists.txt (as every *.cmake beside it).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
find_package(Threads REQUIRED)

# The media control, against real FluidSynth, Debian's SoundFont and the "file" audio driver.
add_executable(fluid_media_test
  ${CMAKE_CURRENT_LIST_DIR}/fluid_media_test.cpp
  ${PROJECT_SOURCE_DIR}/runtime/qt/fluid_media.cpp)
target_include_directories(fluid_media_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fluid_media_test PRIVATE
  GTest::gtest_main PkgConfig::FLUIDSYNTH Threads::Threads ${CMAKE_DL_LIBS})
gtest_discover_tests(fluid_media_test PROPERTIES TIMEOUT 120)

# The committed tune's properties.
add_executable(tune_test
  ${CMAKE_CURRENT_LIST_DIR}/tune_test.cpp
  ${PROJECT_SOURCE_DIR}/runtime/qt/fluid_media.cpp)
target_include_directories(tune_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(tune_test PRIVATE TUNNIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(tune_test PRIVATE
  GTest::gtest_main PkgConfig::FLUIDSYNTH Threads::Threads ${CMAKE_DL_LIBS})
gtest_discover_tests(tune_test)
# The byte-for-byte check of the tune against its generator is in tune_test.cmake.
