# The Windows program as `make windows` leaves it in QX_WINDOWS_BUILD, and
# Wine to run it with, for the tests and the bench that play it: Wine runs
# quietly and without a display (each caller unsets DISPLAY and
# WAYLAND_DISPLAY), in a prefix of its own that the tests' wine_prefix
# fixture creates first.
set(QX_WINDOWS_BUILD "" CACHE PATH "The Windows program's build, as `make windows` leaves it, whose qx.exe and zip to test (empty: no such tests)")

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
  WINEPREFIX=${PROJECT_BINARY_DIR}/tests/wine-prefix
  WINEDEBUG=-all
  # No installers for Wine's .NET and HTML engines when the prefix is made.
  WINEDLLOVERRIDES=mscoree,mshtml=
  # The command interpreter's prompts in English.
  LC_ALL=C)
