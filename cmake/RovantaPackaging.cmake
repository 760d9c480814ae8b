# The Debian package (cpack -G DEB in a build directory; scripts/package does it all): the three
# programs, their manual pages, the udev rule for USB serial adapters, and the workbench's desktop
# entry, AppStream metainfo and icon, under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovanta)
set(CPACK_PACKAGE_VENDOR "Rovanta")
set(CPACK_PACKAGE_CONTACT "Rovanta developers <support@rovanta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for a brushless servo drive")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The version of the package is the programs' own (rovanta-cli --version).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

# Debian ships programs without their symbols, whatever the build type (RelWithDebInfo included).
set(CPACK_STRIP_FILES ON)

# Debian's own name: rovanta_0.1.0-1_amd64.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROVANTA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Rovanta connects to one brushless servo drive through a USB serial adapter
or the drive's Wi-Fi access point. It shows the motor live on dials and
rolling charts, starts and stops it, runs speed, torque and position ramps,
edits and stores the drive's parameters, records control signals into CSV
files and programs new firmware from an Intel-HEX file.
.
The package holds the workbench (rovanta), its command line for scripts
(rovanta-cli), a simulated drive to try both without hardware
(rovanta-virtual-drive), and a udev rule that lets the user at the seat
open common USB serial adapters.")
# The dependencies are the packages of the shared libraries the programs link, as dpkg-shlibdeps
# finds them: Qt, QCustomPlot, libserialport, RE2 and the C and C++ runtimes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ROVANTA_BUILD_GUI)
  # Qt's own dialogs and buttons in Chinese, and a font that has the Chinese texts.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk | fonts-arphic-uming")
endif()
# udev picks the rule up with `udevadm control --reload-rules`; the package does not restart
# anything of the system's on its own.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udev")

include(CPack)
