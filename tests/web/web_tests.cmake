# The web page, built by `make web`, played in headless Chromium and
# Firefox and in WebKit's MiniBrowser through a private sound server and
# recorded at its sink. The browser is driven from Node.js
# (tests/web/show_in_browser.js): Chromium and Firefox by puppeteer-core, the
# page's development dependency, which the tests install for themselves at
# the version the page's package-lock.json pins; WebKit through its own
# WebDriver (tests/web/webkit_browser.js), on a virtual X display.
set(QX_WEB_PAGE "" CACHE PATH "The page built by `make web` to test in a browser (empty: no such tests)")
if(NOT QX_WEB_PAGE)
  return()
endif()

find_program(QX_NODE node REQUIRED)
find_program(QX_NPM npm REQUIRED)
find_program(QX_CHROMIUM chromium REQUIRED)
find_program(QX_FIREFOX firefox-esr REQUIRED)
find_program(QX_WEBKIT_DRIVER WebKitWebDriver REQUIRED)
# MiniBrowser lives with WebKitGTK's library, under the platform's
# multiarch directory.
find_program(QX_MINIBROWSER MiniBrowser
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib /usr/libexec
  PATH_SUFFIXES webkit2gtk-4.1 webkitgtk-6.0 webkit2gtk-4.0
  NO_DEFAULT_PATH REQUIRED)
find_program(QX_XVFB Xvfb REQUIRED)

set(web_driver_dir ${CMAKE_CURRENT_BINARY_DIR}/web-driver)
set(web_source_dir ${PROJECT_SOURCE_DIR}/web)
add_custom_command(
  OUTPUT ${web_driver_dir}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_driver_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_source_dir}/package.json ${web_source_dir}/package-lock.json
          ${web_driver_dir}
  COMMAND ${QX_NPM} ci --prefix ${web_driver_dir} --no-audit --no-fund --loglevel=error
  DEPENDS ${web_source_dir}/package.json ${web_source_dir}/package-lock.json
  COMMENT "Installing the browser tests' driver (puppeteer-core) from npm"
  VERBATIM)
add_custom_target(qx_web_driver DEPENDS ${web_driver_dir}/node_modules/.package-lock.json)
add_dependencies(qx_process_support qx_web_driver)

target_sources(qx_process_support PRIVATE support/terminal_lines.cpp support/browser_show.cpp)
set_property(SOURCE support/browser_show.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QX_NODE="${QX_NODE}"
  QX_CHROMIUM="${QX_CHROMIUM}"
  QX_FIREFOX="${QX_FIREFOX}"
  QX_MINIBROWSER="${QX_MINIBROWSER}"
  QX_WEBKIT_DRIVER="${QX_WEBKIT_DRIVER}"
  QX_XVFB="${QX_XVFB}"
  QX_WEB_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/show_in_browser.js"
  QX_WEB_PAGE="${QX_WEB_PAGE}"
  QX_WEB_NODE_MODULES="${web_driver_dir}/node_modules")

# A browser is several busy processes, and with its sound server and
# recorder heavier than a native show: counted as such, so that the machine
# keeps up with its sound beside the other shows. One browser at a time, for
# the same reason (see docs/testing.md).
qx_add_test(qx_web_test web/qx_web_test.cpp LABEL web PROCESSORS 6 LOCK browser)

# The page's console on its own, in each browser, on a desk and a phone.
qx_add_test(page_console_test web/page_console_test.cpp LABEL web PROCESSORS 6 LOCK browser)
target_compile_definitions(page_console_test PRIVATE
  QX_CONSOLE_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/console_in_browser.js"
  QX_WEB_PAGE="${QX_WEB_PAGE}")

# The page zoomed, and at a larger text size, in Chromium and Firefox.
qx_add_test(page_zoom_test web/page_zoom_test.cpp LABEL web PROCESSORS 6 LOCK browser)
target_compile_definitions(page_zoom_test PRIVATE QX_ZOOM_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/zoom_in_browser.js"
  QX_WEB_PAGE="${QX_WEB_PAGE}")

# The page as Lighthouse and axe-core see it, and a screen reader through a
# show, in Chromium.
qx_add_test(page_audit_test web/page_audit_test.cpp LABEL web PROCESSORS 6 LOCK browser)
target_compile_definitions(page_audit_test PRIVATE
  QX_LIGHTHOUSE_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/lighthouse_in_browser.js"
  QX_ACCESSIBILITY_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/web/accessibility_in_browser.js"
  QX_WEB_PAGE="${QX_WEB_PAGE}")

# The page's icons as a home screen takes them: no browser needed.
qx_add_test(page_icons_test web/page_icons_test.cpp LABEL web)
target_compile_definitions(page_icons_test PRIVATE QX_WEB_PAGE="${QX_WEB_PAGE}")

# The page's terminal model in Node.js, without a canvas.
add_test(NAME PageTerminalModel.HoldsTheRowsAndCursorAConsoleHolds
         COMMAND ${QX_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/terminal_model_test.js)
set_tests_properties(PageTerminalModel.HoldsTheRowsAndCursorAConsoleHolds PROPERTIES LABELS unit TIMEOUT 60)

# The page's sound laid out as stretches, in Node.js: the wave they make.
add_test(NAME PageSineStretches.MakeTheShowsWaveFrameForFrameEachSetUpBeforeItPlays
         COMMAND ${QX_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/sine_stretches_test.js)
set_tests_properties(PageSineStretches.MakeTheShowsWaveFrameForFrameEachSetUpBeforeItPlays
                     PROPERTIES LABELS unit TIMEOUT 60)

# The page's audio clock on the clocks the engines report, in Node.js: one
# test for when it takes the clock as running, one for what it takes as
# heard.
foreach(part AudioStart HeardClock)
  add_test(NAME PageAudioClock.${part}
           COMMAND ${QX_NODE} --test --test-name-pattern=^${part}: ${CMAKE_CURRENT_SOURCE_DIR}/web/audio_clock_test.js)
  set_tests_properties(PageAudioClock.${part} PROPERTIES LABELS unit TIMEOUT 60)
endforeach()
