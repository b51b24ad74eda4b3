# Checks that a file that carries qx's version carries the project's, and
# fails saying what it found instead.
# Usage: cmake -DVERSION=<version> -DFILE=<file> -DFORMAT=<format> -P version_check.cmake
#   debian-changelog  the version of the top entry, `qx (VERSION) ...`
#   npm-package       package.json's "version"
#   npm-lock          package-lock.json's "version", and that of the package
#                     itself among its packages ("")
foreach(variable VERSION FILE FORMAT)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(READ "${FILE}" text)

set(found "")
if(FORMAT STREQUAL "debian-changelog")
  if(NOT text MATCHES "^qx \\(([^)]+)\\) ")
    message(FATAL_ERROR "${FILE} does not begin with an entry of qx: `qx (VERSION) ...`")
  endif()
  list(APPEND found "${CMAKE_MATCH_1}")
elseif(FORMAT STREQUAL "npm-package")
  string(JSON version GET "${text}" version)
  list(APPEND found "${version}")
elseif(FORMAT STREQUAL "npm-lock")
  string(JSON version GET "${text}" version)
  list(APPEND found "${version}")
  string(JSON version GET "${text}" packages "" version)
  list(APPEND found "${version}")
else()
  message(FATAL_ERROR "No such format: ${FORMAT}")
endif()

foreach(version IN LISTS found)
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "${FILE} carries version ${version}, CMakeLists.txt's project() ${VERSION}")
  endif()
endforeach()
