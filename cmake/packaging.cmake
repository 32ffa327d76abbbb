# Installing the tool and making its Debian package.
#
#   cmake --install build --prefix P     P/bin, P/share/q_vanto, P/share/man, P/share/doc
#   (cd build && cpack -G DEB)           q-vanto_<version>_<arch>.deb

include(GNUInstallDirs)

# Debian package names take no underscore; the documentation folder is the
# package's, under either name of installing.
set(Q_VANTO_PACKAGE q-vanto)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${Q_VANTO_PACKAGE})

set(Q_VANTO_MAINTAINER "Q_VANTO maintainers <maintainers@q-vanto.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

install(TARGETS q_vanto kova_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/Q_VANTO.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/q_vanto/dos)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/q_vanto/samples)

# Manual pages and the changelog go out compressed, without a time stamp in
# the archive, so that the same sources make the same package.
set(packed ${CMAKE_BINARY_DIR}/packed)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${packed}/changelog @ONLY)
set(compressed ${packed}/changelog.gz)
add_custom_command(OUTPUT ${packed}/changelog.gz
                   COMMAND gzip -9nc ${packed}/changelog > ${packed}/changelog.gz
                   DEPENDS ${packed}/changelog)
foreach(page q_vanto kova_sim q_vanto_check)
  add_custom_command(OUTPUT ${packed}/${page}.1.gz
                     COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${packed}/${page}.1.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  install(FILES ${packed}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND compressed ${packed}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${packed}/copyright
                   COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE -DOUT=${packed}/copyright
                           -P ${CMAKE_SOURCE_DIR}/cmake/debian/make_copyright.cmake
                   DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/debian/make_copyright.cmake)
add_custom_target(packed_files ALL DEPENDS ${compressed} ${packed}/copyright)

# README's links into docs/ keep working beside it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${packed}/copyright ${packed}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        PATTERN man EXCLUDE)

set(CPACK_PACKAGE_NAME ${Q_VANTO_PACKAGE})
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
