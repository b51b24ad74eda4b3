# The tests that play sound through real servers. Each test starts a private
# server of its own (scripts/sound-test-server.sh): PulseAudio, or PipeWire
# with its PulseAudio service, and asks it with pactl whether it is ready.
# Without pactl the tests that start a server are left out; the page's
# tests, when asked for (QX_WEB_PAGE), play through such servers too, and so
# need it.
if(QX_WEB_PAGE)
  find_program(QX_PACTL pactl REQUIRED)
else()
  qx_find_test_tool(QX_PACTL pactl "the tests with a sound server")
endif()
set(QX_SOUND_SERVER_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/sound-test-server.sh)

# Records a sink with notes of when each stretch of it was heard.
add_executable(qx_stamped_recorder support/stamped_recorder.cpp)
target_link_libraries(qx_stamped_recorder PRIVATE PkgConfig::PULSEAUDIO PkgConfig::PIPEWIRE)

target_sources(qx_process_support PRIVATE support/sound_server.cpp support/sound_check.cpp support/sound_timing.cpp)
add_dependencies(qx_process_support qx_stamped_recorder)
# Their checks of the show's sound, shared with the browser tests.
target_sources(qx_test_support PRIVATE support/heard_show.cpp)
set_property(SOURCE support/sound_server.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QX_SOUND_SERVER_SCRIPT="${QX_SOUND_SERVER_SCRIPT}" QX_PACTL="${QX_PACTL}"
             QX_STAMPED_RECORDER="$<TARGET_FILE:qx_stamped_recorder>")

# qx as a machine with only ALSA's development files builds it: pkg-config
# finds alsa alone. (Each build of the tests configures it afresh, and
# builds it as far as the sources changed.)
pkg_get_variable(alsa_pc_dir alsa pcfiledir)
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QX_ALSA_ONLY_DIR ${CMAKE_CURRENT_BINARY_DIR}/alsa-only)
add_custom_target(qx_alsa_only
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QX_ALSA_ONLY_DIR}/pkgconfig
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${alsa_pc_dir}/alsa.pc ${QX_ALSA_ONLY_DIR}/pkgconfig/alsa.pc
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${QX_ALSA_ONLY_DIR}/pkgconfig PKG_CONFIG_PATH=
          ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${QX_ALSA_ONLY_DIR}/build -DBUILD_TESTING=OFF
          -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
          ${CMAKE_COMMAND} --build ${QX_ALSA_ONLY_DIR}/build --target qx --parallel ${cores}
  VERBATIM)

# Preloaded into qx to pick the second its show starts in.
add_library(qx_fixed_time SHARED support/fixed_time.cpp)

# A show with its sound server and its recorder keeps three processes busy
# every few milliseconds. Counted as six slots, most of those `make test`
# gives ctest for each core (TESTS_PER_CORE in the Makefile), about one such
# show plays per core beside the silent ones, two on a two-core machine, so
# that the machine keeps up with every show's sound (see docs/testing.md).
if(QX_PACTL)
  qx_add_test(qx_sound_test sound/qx_sound_test.cpp LABEL sound PROCESSORS 6)
  add_dependencies(qx_sound_test qx_fixed_time qx_alsa_only)
  target_compile_definitions(qx_sound_test PRIVATE QX_FIXED_TIME_LIBRARY="$<TARGET_FILE:qx_fixed_time>"
                             QX_ALSA_ONLY_BINARY="${QX_ALSA_ONLY_DIR}/build/qx" QX_READELF="${QX_READELF}")
endif()

# Standard streams as other programs leave them, and what the sound library
# says on its own: short runs, or shows whose server plays to no recorder.
# Of the standard streams' tests, only those with a closed descriptor start a
# sound server; the others need a terminal only.
if(QX_PACTL)
  qx_add_test(standard_streams_test sound/standard_streams_test.cpp LABEL terminal
              SUITE_LABEL ClosedStandardDescriptor sound)
  qx_add_test(stderr_line_test sound/stderr_line_test.cpp LABEL sound PROCESSORS 2)
  if(QX_SANITIZE OR QX_THREAD_SANITIZER)
    target_compile_definitions(stderr_line_test PRIVATE QX_SANITIZED=1)
  endif()
else()
  qx_add_test(standard_streams_test sound/standard_streams_test.cpp LABEL terminal
              LEAVE_OUT ClosedStandardDescriptor)
endif()
