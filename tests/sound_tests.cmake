# The tests that play sound through a real PulseAudio server. One private
# server (scripts/pulse-test-server.sh) runs for the whole test run; tests
# that kill a server start their own.
find_program(QX_PAREC parec REQUIRED)
set(QX_PULSE_SERVER_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/pulse-test-server.sh)
set(QX_TEST_PULSE_DIR ${CMAKE_CURRENT_BINARY_DIR}/pulse)

target_sources(qx_test_support PRIVATE support/background_process.cpp support/pulse_server.cpp
                                       support/sound_check.cpp)
set_property(SOURCE support/pulse_server.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QX_PULSE_SERVER_SCRIPT="${QX_PULSE_SERVER_SCRIPT}")

add_test(NAME pulse_server_start COMMAND ${QX_PULSE_SERVER_SCRIPT} start ${QX_TEST_PULSE_DIR})
add_test(NAME pulse_server_stop COMMAND ${QX_PULSE_SERVER_SCRIPT} stop ${QX_TEST_PULSE_DIR})
set_tests_properties(pulse_server_start PROPERTIES FIXTURES_SETUP pulse_server)
set_tests_properties(pulse_server_stop PROPERTIES FIXTURES_CLEANUP pulse_server)

qx_add_test(qx_sound_test qx_sound_test.cpp FIXTURE pulse_server)
target_compile_definitions(qx_sound_test PRIVATE
  QX_PAREC="${QX_PAREC}"
  QX_TEST_PULSE_DIR="${QX_TEST_PULSE_DIR}")
