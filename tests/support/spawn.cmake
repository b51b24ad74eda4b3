# Starting programs (spawn.h), the one fork and exec of the tests, the
# benches and the fuzzers, with the environment they get (environment.h), and
# locales compiled for them with localedef (compiled_locale.h): a library of
# its own, which the fuzzers' build links without the rest of the tests'
# helpers.
find_program(QX_LOCALEDEF localedef)
add_library(qx_spawn STATIC
  ${CMAKE_CURRENT_LIST_DIR}/compiled_locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spawn.cpp
)
# Included as "support/spawn.h" and so on.
target_include_directories(qx_spawn PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(qx_spawn PRIVATE QX_LOCALEDEF="${QX_LOCALEDEF}")
# login_tty, for a child on a pseudo-terminal.
target_link_libraries(qx_spawn PUBLIC util)
