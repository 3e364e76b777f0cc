# Debian packages, built by scripts/package from a tree configured for the /usr prefix:
#   trelvo        the three programs, the runtime libraries, desktop entry, icons, manual
#                 pages and shell completion; its post-install step makes the data folder
#   libkesto-dev  headers, CMake packages and pkg-config files of the libraries
# Component "machine-data" (the data folder made by a plain install) stays out: the package
# makes that folder in its post-install step instead.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvo)
set(CPACK_PACKAGE_VENDOR "Trelvo developers")
set(CPACK_PACKAGE_CONTACT "Trelvo developers <trelvo@example.org>")
# Installed with DESTDIR, so files written at install time (the desktop entry) name /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL trelvo libkesto-dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TRELVO_PACKAGE_NAME trelvo)
set(CPACK_DEBIAN_TRELVO_PACKAGE_SECTION electronics)
# Its installation makes the station logger's system user; the libraries add the rest.
set(CPACK_DEBIAN_TRELVO_PACKAGE_DEPENDS adduser)
# A description's first line is the package's synopsis.
set(CPACK_COMPONENT_TRELVO_DESCRIPTION "configuration tool for Ovix receiver units
Trelvo finds the Ovix receiver units on a serial line, shows their sensor
values live and reads and writes their configuration. The package holds the
window program Trelvo, the terminal program trelvo-cli, the trend viewer
trelvo-trends for reading logs, the receiver simulator ovix-sim and the
Kesto runtime libraries they share.")
# shlibs and the ldconfig trigger for the libraries trelvo ships (libkesto-dev has none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Own maintainer scripts replace CPack's ldconfig calls; the trigger file asks dpkg for them.
set(CPACK_DEBIAN_TRELVO_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
    "${PROJECT_SOURCE_DIR}/packaging/debian/postrm"
    "${PROJECT_SOURCE_DIR}/packaging/debian/prerm"
    "${PROJECT_SOURCE_DIR}/packaging/debian/triggers")

set(CPACK_DEBIAN_LIBKESTO-DEV_PACKAGE_NAME libkesto-dev)
set(CPACK_DEBIAN_LIBKESTO-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBKESTO-DEV_DEPENDS trelvo)
# The .pc files name libpq and sqlite3 privately; pkg-config needs theirs even for --cflags.
set(CPACK_DEBIAN_LIBKESTO-DEV_PACKAGE_DEPENDS
    "qt6-base-dev, libsqlite3-dev, libpq-dev, libsystemd-dev")
set(CPACK_COMPONENT_LIBKESTO-DEV_DESCRIPTION "Kesto libraries of Trelvo - development files
Headers, CMake packages (find_package(kesto), KestoDb and
KestoQtExtensions) and pkg-config files (kesto, KestoDb, KestoQtExtensions)
for programs built on the Kesto foundation, database and Qt extension
libraries that the trelvo package ships.")

include(CPack)
