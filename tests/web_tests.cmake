# The web page, built by `make web`, played in headless Chromium through a
# private sound server and recorded at its sink. The browser is driven from
# Node.js by puppeteer-core (tests/web/show_in_browser.js), from the npm
# packages that the page's build installs.
set(QX_WEB_PAGE "" CACHE PATH "The page built by `make web` to test in a browser (empty: no such tests)")
set(QX_WEB_NODE_MODULES "" CACHE PATH "The npm packages installed with that page (puppeteer-core)")
if(NOT QX_WEB_PAGE)
  return()
endif()

find_program(QX_NODE node REQUIRED)
find_program(QX_CHROMIUM chromium REQUIRED)

target_sources(qx_test_support PRIVATE support/terminal_lines.cpp support/browser_show.cpp)
set_property(SOURCE support/browser_show.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QX_NODE="${QX_NODE}"
  QX_CHROMIUM="${QX_CHROMIUM}"
  QX_WEB_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/show_in_browser.js"
  QX_WEB_PAGE="${QX_WEB_PAGE}"
  QX_WEB_NODE_MODULES="${QX_WEB_NODE_MODULES}")

# A browser is several busy processes, and with its sound server and
# recorder heavier than a native show: counted as such, so that the machine
# keeps up with its sound beside the other shows. One browser at a time: with
# two at once beside the native shows, one browser's audio ran dry for
# 64 ms on a machine with two cores.
qx_add_test(qx_web_test qx_web_test.cpp PROCESSORS 6 LOCK browser)
