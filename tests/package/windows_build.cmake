# The Windows program, cross-built by `make windows`, checked here: its imports
# with mingw-w64's objdump, its show under Wine, and the zip it comes in. Wine
# runs quietly and without a display, in a prefix of its own that the fixture
# creates first.
set(QX_WINDOWS_BUILD "" CACHE PATH "The Windows program's build, as `make windows` leaves it, whose qx.exe and zip to test (empty: no such tests)")
if(NOT QX_WINDOWS_BUILD)
  return()
endif()

# What `make windows` leaves there: qx.exe, and the zip for Windows users,
# which CMakeLists.txt names by the version and the processor the program is
# built for (that of cmake/mingw-w64-x86_64.cmake).
set(qx_windows_processor x86_64)
set(QX_WINDOWS_BINARY ${QX_WINDOWS_BUILD}/qx.exe)
set(QX_WINDOWS_ZIP ${QX_WINDOWS_BUILD}/qx-${PROJECT_VERSION}-windows-${qx_windows_processor}.zip)

find_program(QX_WINE wine)
find_program(QX_WINEBOOT wineboot)
find_program(QX_WINESERVER wineserver)
find_program(QX_MINGW_OBJDUMP ${qx_windows_processor}-w64-mingw32-objdump)

set(qx_wine_environment
  WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-prefix
  WINEDEBUG=-all
  # No installers for Wine's .NET and HTML engines when the prefix is made.
  WINEDLLOVERRIDES=mscoree,mshtml=
  # The command interpreter's prompts in English.
  LC_ALL=C)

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
  QX_MINGW_OBJDUMP="${QX_MINGW_OBJDUMP}")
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
  add_executable(windows_sound_test package/windows_sound_test.cpp)
  target_link_libraries(windows_sound_test PRIVATE qx_console qx_test_support GTest::gtest_main)
  target_compile_definitions(windows_sound_test PRIVATE
    QX_WINDOWS_BINARY="${QX_WINDOWS_BINARY}"
    QX_WINE="${QX_WINE}")
  # A test a server, each named as GoogleTest names it.
  foreach(server PulseAudioNoRewinds)
    set(case Through/WindowsShowUnderWine.IsHeardThroughTheSessionsDeviceAndShowsEveryControlByteAsItsPicture/${server})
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
