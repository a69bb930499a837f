# Manual page, shell completions, documents and the Debian package.
#
# The two programs install themselves (src/cli, sandbox); this adds what goes
# around them. Nothing else is installed: the static libraries, the tests and
# the benchmarks stay in the build tree. Build the package with scripts/package.

include(GNUInstallDirs)

option(QUORVEL_GZIP_MAN "Install the manual page compressed with gzip" ON)

set(quorvel_man_page ${PROJECT_SOURCE_DIR}/docs/quorvel-cli.1)
find_program(QUORVEL_GZIP gzip)
if(QUORVEL_GZIP_MAN AND QUORVEL_GZIP)
  # -n leaves out the name and time stamp, so the package is reproducible.
  set(quorvel_man_gz ${PROJECT_BINARY_DIR}/quorvel-cli.1.gz)
  add_custom_command(
    OUTPUT ${quorvel_man_gz}
    COMMAND ${QUORVEL_GZIP} -9 -n -c ${quorvel_man_page} > ${quorvel_man_gz}
    DEPENDS ${quorvel_man_page}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quorvel_man_page ALL DEPENDS ${quorvel_man_gz})
  install(FILES ${quorvel_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${quorvel_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/quorvel-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quorvel-cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/_quorvel-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(QUORVEL_PACKAGE_MAINTAINER "quorvel-cli maintainers <maintainers@quorvel.pl>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange invoices with KSeF through the Quorvel service")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvel-cli sends invoices to KSeF, the Polish national e-invoicing system, and
fetches them back, by way of the Quorvel web service: it uploads one invoice or
a ZIP package of invoices and saves the UPO, downloads the metadata of a date
range as CSV or JSON, downloads the invoices as XML, HTML or PDF files named by
a chosen pattern, and renders an invoice or a UPO as HTML or PDF.
.
The package also holds quorvel-sandbox, a local stand-in for the service for
trying the program and testing scripts without credentials.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from dpkg-shlibdeps; TLS needs the CA certificates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

# Keep build trees and local output out of a source package.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo-output/" "/bench-output/")

include(CPack)
