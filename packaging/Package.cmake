# `cpack -G DEB`: a Debian package whose dependencies are the Debian 12 packages of the
# libraries the program links, declared, plus the font the text is drawn with.
set(CPACK_PACKAGE_NAME orvela)
set(CPACK_PACKAGE_VENDOR "Orvela developers")
set(CPACK_PACKAGE_CONTACT "Orvela developers <orvela@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer for networked Video Servers and DVRs, with pan-tilt-zoom and remote playback")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# As dpkg-shlibdeps finds them for the program built on Debian 12 (the install test checks
# that it still finds no others).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.4), libsdl2-2.0-0 (>= 2.0.12), libfreetype6 (>= 2.2.1), libpng16-16 (>= 1.6.2-1), libsecret-1-0 (>= 0.7), libglib2.0-0 (>= 2.26.0), libxvidcore4 (>= 1.2.2), libyuv0 (>= 0.0~git20230123), libmicrohttpd12 (>= 0.9.75), fonts-dejavu-core")
include(CPack)
