# The Windows program, cross-built by `make windows`, checked here: its imports
# with mingw-w64's objdump, its show under Wine, and the zip it comes in. Wine
# runs quietly and without a display, in a prefix of its own that the fixture
# creates first.
include(${PROJECT_SOURCE_DIR}/cmake/windows_program_under_wine.cmake)
if(NOT QX_WINDOWS_BUILD)
  return()
endif()

add_test(NAME wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINEBOOT=${QX_WINEBOOT} -DWINESERVER=${QX_WINESERVER}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/package/create_wine_prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES
  LABELS package
  FIXTURES_SETUP wine_prefix
  ENVIRONMENT "${qx_wine_environment}"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
  TIMEOUT 300)

add_executable(windows_build_test package/windows_build_test.cpp)
target_link_libraries(windows_build_test PRIVATE qx_test_support GTest::gtest_main)
target_compile_definitions(windows_build_test PRIVATE
  QX_WINDOWS_BINARY="${QX_WINDOWS_BINARY}"
  QX_WINDOWS_ZIP="${QX_WINDOWS_ZIP}"
  QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  QX_CMAKE="${CMAKE_COMMAND}"
  QX_WINE="${QX_WINE}"
  QX_MINGW_OBJDUMP="${QX_MINGW_OBJDUMP}"
  QX_VERSION="${PROJECT_VERSION}")
add_test(NAME windows_build_test COMMAND windows_build_test)
set_tests_properties(windows_build_test PROPERTIES
  LABELS package
  FIXTURES_REQUIRED wine_prefix
  ENVIRONMENT "${qx_wine_environment}"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
  TIMEOUT 180)

# The show under Wine on a pseudo-terminal, through a sound server of the
# test's own: a show with its server and its recorder each (see
# sound/sound_tests.cmake).
if(QX_PACTL)
  target_sources(qx_process_support PRIVATE support/wine_console.cpp)
  target_link_libraries(qx_process_support PUBLIC qx_console)
  add_executable(windows_sound_test package/windows_sound_test.cpp)
  target_link_libraries(windows_sound_test PRIVATE qx_console qx_test_support GTest::gtest_main)
  target_compile_definitions(windows_sound_test PRIVATE
    QX_WINDOWS_BINARY="${QX_WINDOWS_BINARY}"
    QX_WINE="${QX_WINE}")
  # A test a server, each named as GoogleTest names it.
  foreach(case
      Through/WindowsShowUnderWine.IsHeardThroughTheSessionsDeviceWithEachLetterAndShowsEveryControlByteAsItsPicture/PulseAudioNoRewinds
      Through/WindowsShowUnderWineServerRestarts.TheSoundComesBackInStepWithinASecondOfItsReturn/PulseAudioNoRewinds)
    add_test(NAME ${case} COMMAND windows_sound_test --gtest_filter=${case})
    set_tests_properties(${case} PROPERTIES
      LABELS package
      FIXTURES_REQUIRED wine_prefix
      ENVIRONMENT "${qx_wine_environment}"
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
      PROCESSORS 6
      TIMEOUT 180)
  endforeach()
endif()
