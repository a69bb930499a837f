# Manual pages, shell completions, documents and the Debian packages.
#
# The two programs install themselves (src/cli, sandbox); this adds what goes
# around them. Nothing else is installed: the static libraries, the tests and
# the benchmarks stay in the build tree. Build the package with scripts/package.

include(GNUInstallDirs)

option(QUORVEL_GZIP_MAN "Install the manual pages compressed with gzip" ON)

set(QUORVEL_PACKAGE_MAINTAINER "quorvel-cli maintainers <maintainers@quorvel.pl>" CACHE STRING
    "Maintainer named in the Debian packages")
# The Debian revision of this build of the upstream version.
set(QUORVEL_DEB_REVISION 1 CACHE STRING "Debian revision of the packages")
set(QUORVEL_DEB_VERSION ${PROJECT_VERSION}-${QUORVEL_DEB_REVISION})

find_program(QUORVEL_GZIP gzip)
# Installs `source` into `destination` as `name`, compressed unless turned off.
# -n leaves out the name and time stamp, so the packages are reproducible.
function(quorvel_install_gz source destination name component)
  if(QUORVEL_GZIP_MAN AND QUORVEL_GZIP)
    string(MAKE_C_IDENTIFIER "${component}_${name}" id)
    set(gz ${PROJECT_BINARY_DIR}/gz/${component}/${name}.gz)
    add_custom_command(
      OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/gz/${component}
      COMMAND ${QUORVEL_GZIP} -9 -n -c ${source} > ${gz}
      DEPENDS ${source}
      VERBATIM)
    add_custom_target(quorvel_gz_${id} ALL DEPENDS ${gz})
    install(FILES ${gz} DESTINATION ${destination} COMPONENT ${component})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name} COMPONENT ${component})
  endif()
endfunction()

# What each package carries beside its program: the manual page, the
# documents, the copyright notice and the Debian changelog.
foreach(component cli sandbox)
  set(QUORVEL_DEB_PACKAGE quorvel-${component})
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${QUORVEL_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in
                 ${PROJECT_BINARY_DIR}/debian/${QUORVEL_DEB_PACKAGE}/changelog.Debian @ONLY)
  quorvel_install_gz(${PROJECT_SOURCE_DIR}/docs/${QUORVEL_DEB_PACKAGE}.1
                     ${CMAKE_INSTALL_MANDIR}/man1 ${QUORVEL_DEB_PACKAGE}.1 ${component})
  quorvel_install_gz(${PROJECT_BINARY_DIR}/debian/${QUORVEL_DEB_PACKAGE}/changelog.Debian ${doc}
                     changelog.Debian ${component})
  quorvel_install_gz(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc} changelog ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION ${doc} COMPONENT ${component})
  # Findings of Debian's package checker that do not apply, each with its reason.
  install(FILES ${PROJECT_SOURCE_DIR}/contrib/debian/${QUORVEL_DEB_PACKAGE}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${QUORVEL_DEB_PACKAGE}
          COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel-cli COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sandbox/samples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel-sandbox/examples COMPONENT sandbox)

# Shell completions: the scripts in contrib/completion with the option table
# of the program filled in, so that they offer what it accepts.
set(quorvel_completion_dir ${PROJECT_SOURCE_DIR}/contrib/completion)
set(quorvel_bash_completion ${PROJECT_BINARY_DIR}/completion/quorvel-cli)
set(quorvel_zsh_completion ${PROJECT_BINARY_DIR}/completion/_quorvel-cli)
add_executable(generate_completion ${quorvel_completion_dir}/generate_completion.cc)
target_link_libraries(generate_completion PRIVATE quorvel_cli)
add_custom_command(
  OUTPUT ${quorvel_bash_completion} ${quorvel_zsh_completion}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completion
  COMMAND generate_completion bash ${quorvel_completion_dir}/quorvel-cli.bash.in
          ${quorvel_bash_completion}
  COMMAND generate_completion zsh ${quorvel_completion_dir}/_quorvel-cli.in
          ${quorvel_zsh_completion}
  DEPENDS generate_completion ${quorvel_completion_dir}/quorvel-cli.bash.in
          ${quorvel_completion_dir}/_quorvel-cli.in
  COMMENT "Writing the shell completions"
  VERBATIM)
add_custom_target(quorvel_completions ALL DEPENDS ${quorvel_bash_completion}
                                                  ${quorvel_zsh_completion})
install(FILES ${quorvel_bash_completion}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
install(FILES ${quorvel_zsh_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        COMPONENT cli)
if(QUORVEL_BUILD_TESTS)
  add_test(NAME completion_bash
           COMMAND ${quorvel_completion_dir}/completion_test.sh ${quorvel_bash_completion})
  set_tests_properties(completion_bash PROPERTIES LABELS cli)
  add_test(NAME completion_zsh_syntax
           COMMAND sh -c "command -v zsh >/dev/null || { echo 'skipped: zsh is not installed (scripts/bootstrap installs it)'; exit 77; }; zsh -n \"$1\"" sh
                   ${quorvel_zsh_completion})
  set_tests_properties(completion_zsh_syntax PROPERTIES LABELS cli SKIP_RETURN_CODE 77)
endif()

# Two packages: the program, and the sandbox service with its sample invoices.
# Each one's library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli sandbox)
set(CPACK_PACKAGE_NAME quorvel-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvel-cli)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "exchange invoices with KSeF through the Quorvel service
quorvel-cli sends invoices to KSeF, the Polish national e-invoicing system, and
fetches them back, by way of the Quorvel web service: it uploads one invoice or
a ZIP package of invoices and saves the UPO, downloads the metadata of a date
range as CSV or JSON, downloads the invoices as XML, HTML or PDF files named by
a chosen pattern, and renders an invoice or a UPO as HTML or PDF.")
# TLS needs the CA certificates.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "bash-completion, quorvel-sandbox")

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME quorvel-sandbox)
set(CPACK_COMPONENT_SANDBOX_DESCRIPTION
    "local stand-in for the Quorvel service, for trying quorvel-cli
quorvel-sandbox answers every operation that quorvel-cli uses with made-up
data, on 127.0.0.1 only, so that the program and scripts around it can be tried
without an account and without credentials. It keeps everything in memory,
renders invoices and UPOs as HTML or PDF, and comes with sample invoices.")
# The PDF documents are set in DejaVu Sans.
set(CPACK_DEBIAN_SANDBOX_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SUGGESTS "quorvel-cli")

# Keep build trees and local output out of a source package.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo-output/" "/bench-output/")

include(CPack)
