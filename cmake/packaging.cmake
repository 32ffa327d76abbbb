# Installing the tool and making its Debian package.
#
#   cmake --install build --prefix P     P/bin, P/share/q_vanto, P/share/man, P/share/doc
#   (cd build && cpack -G DEB)           q-vanto_<version>_<arch>.deb

include(GNUInstallDirs)

install(TARGETS q_vanto kova_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/Q_VANTO.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/q_vanto/dos)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/q_vanto/samples)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/q_vanto.1 ${CMAKE_SOURCE_DIR}/docs/man/kova_sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# README's links into docs/ keep working beside it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        PATTERN man EXCLUDE)

set(Q_VANTO_MAINTAINER "Q_VANTO maintainers <maintainers@q-vanto.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

# Debian package names take no underscore.
set(CPACK_PACKAGE_NAME q-vanto)
set(CPACK_PACKAGE_VENDOR "Q_VANTO")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line-by-line download of Intel HEX programs to the KOVA device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "q_vanto sends a download file to the KOVA device over a serial port, one line\n\
at a time, and waits for the device's answer after every line; a refusal,\n\
a timeout or an overflow stops the run with a message. It drives a model of\n\
the PC's serial hardware whose line side is a USB adapter, a built-in port\n\
or a pseudo-terminal. The package also holds q_vanto_check, which checks a\n\
download file before it is sent, kova_sim, a simulator of the device for\n\
rehearsals, and Q_VANTO.COM and QVCHECK.COM, the same tools for MS-DOS.")
set(CPACK_PACKAGE_CONTACT "${Q_VANTO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${Q_VANTO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
