# Installation layout and the Debian package.
#
# cmake --install puts the binary in bin, the manual page (gzipped, as Debian
# ships them) in share/man/man1, the bash completion in
# share/bash-completion/completions, the README and the machine-readable
# copyright file in share/doc/morra-verify, and the shard runner
# verify-shard in share/morra-verify. `cpack -G DEB` in the build
# folder packs the same files under /usr; its version is the project's.
include(GNUInstallDirs)

install(TARGETS morra-verify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(MORRA_MAN_PAGE ${PROJECT_SOURCE_DIR}/doc/morra-verify.1)
find_program(MORRA_GZIP gzip)
if(MORRA_GZIP)
  # -n keeps the name and time out of the gzip header, so the package is
  # the same for the same page.
  set(MORRA_MAN_COPY ${PROJECT_BINARY_DIR}/man/morra-verify.1)
  add_custom_command(
    OUTPUT ${MORRA_MAN_COPY}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${MORRA_MAN_PAGE} ${MORRA_MAN_COPY}
    COMMAND ${MORRA_GZIP} -9 -n -f ${MORRA_MAN_COPY}
    DEPENDS ${MORRA_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(morra_man_page ALL DEPENDS ${MORRA_MAN_COPY}.gz)
  install(FILES ${MORRA_MAN_COPY}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${MORRA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/completion/morra-verify.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME morra-verify)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The shard runner that the Slurm job array and the Kubernetes Job of
# examples/cluster call.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/verify-shard
        DESTINATION ${CMAKE_INSTALL_DATADIR}/morra-verify)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morra-verify)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "morra-verify developers <morra-verify@quillharbor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline verifier for Quillharbor Morra web-capture evidence")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the binary's shared libraries
# (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "morra-verify checks the evidence bundles of the Quillharbor Morra web-capture\n\
service using only the bytes it is given: it recomputes every artifact digest\n\
of a bundle's manifest, checks the RFC 3161 time-stamp token and the\n\
OpenTimestamps proof against the bundle, checks the time-stamp authority's\n\
chain against pinned or user-given roots, and confirms a Bitcoin anchor\n\
against block data you supply. It also verifies evidence packages, dossiers\n\
of exhibits and timelines of one monitored page. It needs no network and\n\
writes no files.")
include(CPack)
