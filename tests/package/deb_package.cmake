# The Debian package, built by `make deb`, checked here without installing it:
# its files and control fields with dpkg-deb, and the program from it.
set(QX_DEB_PACKAGE_DIR "" CACHE PATH "Where `make deb` leaves the qx package, to check it (empty: no such tests)")
if(NOT QX_DEB_PACKAGE_DIR)
  return()
endif()

find_program(QX_DPKG_DEB dpkg-deb REQUIRED)
execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE QX_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Named as Debian names a package's file, by the version (debian/changelog's
# top entry, which is the project's) and the machine's architecture.
set(QX_DEB_PACKAGE ${QX_DEB_PACKAGE_DIR}/qx_${PROJECT_VERSION}_${QX_DEB_ARCHITECTURE}.deb)

qx_add_test(deb_package_test package/deb_package_test.cpp LABEL package)
target_compile_definitions(deb_package_test PRIVATE
  QX_DEB_PACKAGE="${QX_DEB_PACKAGE}"
  QX_DPKG_DEB="${QX_DPKG_DEB}"
  QX_DEB_ARCHITECTURE="${QX_DEB_ARCHITECTURE}"
  QX_VERSION="${PROJECT_VERSION}")
