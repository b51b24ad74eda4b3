# Creates the Wine prefix named by WINEPREFIX, or brings it up to date, and
# waits until Wine has shut down again, within a bound on each step.
# Usage: cmake -DWINEBOOT=<wineboot> -DWINESERVER=<wineserver> -P create_wine_prefix.cmake
foreach(program WINEBOOT WINESERVER)
  if(NOT EXISTS "${${program}}")
    message(FATAL_ERROR "${program} not found (${${program}}); scripts/install-deps.sh installs Wine")
  endif()
endforeach()
if(NOT DEFINED ENV{WINEPREFIX})
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()

execute_process(COMMAND ${WINEBOOT} --init
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE output ERROR_VARIABLE output
  RESULT_VARIABLE result TIMEOUT 240)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot --init in $ENV{WINEPREFIX}: ${result}\n${output}")
endif()

execute_process(COMMAND ${WINESERVER} --wait
  RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineserver --wait: ${result}")
endif()
