# `cpack -G DEB`: a Debian package whose dependencies are the Debian 12 packages of the
# libraries the program links, declared, plus the font the text is drawn with.
set(CPACK_PACKAGE_NAME orvela)
set(CPACK_PACKAGE_VENDOR "Orvela developers")
# The project has no mail domain of its own yet: .invalid is reserved and never delivers, so no
# report reaches a stranger's mailbox. The changelog and the copyright file name the same.
set(CPACK_PACKAGE_CONTACT "Orvela developers <orvela-devel@orvela.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for networked Video Servers and DVRs, with remote playback")
# The long description; no apostrophes or quotes in it, which CPack writes as XML entities.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# As dpkg-shlibdeps finds them for the program built on Debian 12 (the install test checks
# that it still finds no others).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.4), libsdl2-2.0-0 (>= 2.0.12), libfreetype6 (>= 2.2.1), libpng16-16 (>= 1.6.2-1), libsecret-1-0 (>= 0.7), libglib2.0-0 (>= 2.26.0), libxvidcore4 (>= 1.2.2), libyuv0 (>= 0.0~git20230123), libavcodec59 (>= 7:5.0), libavutil57 (>= 7:5.0), libmicrohttpd12 (>= 0.9.75), fonts-dejavu-core")
# Makes the relay service's user at install time.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
