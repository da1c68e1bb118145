# The background music: the MIDI reader and the committed tune (portable), and the media
# control on Linux (libfluidsynth). Included from tests/unit/CMakeLists.txt (as every *.cmake
# beside it).
target_sources(unit_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/midi_file_test.cpp)

# The media control, against real FluidSynth, Debian's SoundFont and the "file" audio driver;
# the PulseAudio output when it cannot play.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
add_executable(fluid_media_test ${CMAKE_CURRENT_LIST_DIR}/fluid_media_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tune_file_test.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/pulse_output_test.cpp)
target_include_directories(fluid_media_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fluid_media_test PRIVATE tunnix_posix PkgConfig::TEST_FLUIDSYNTH GTest::gtest_main)
gtest_discover_tests(fluid_media_test NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)

# The committed tune's properties.
add_executable(tune_test ${CMAKE_CURRENT_LIST_DIR}/tune_test.cpp)
target_include_directories(tune_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(tune_test PRIVATE TUNNIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(tune_test PRIVATE tunnix_core GTest::gtest_main)
gtest_discover_tests(tune_test NO_PRETTY_VALUES)
# The byte-for-byte check of the tune against its generator is in tune_test.cmake.
