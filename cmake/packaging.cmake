# `cmake --install` puts each program into bin/ with its man page, copyright file and changelog,
# and the publisher's README (its error texts and settings in full, which the man page names);
# `cpack` makes one Debian package of each component, named NAME_VERSION_ARCH.deb:
#   tool     deb-publish            the publisher
#   standin  deb-publish-standin    the stand-in repository server, for trying and testing
# dpkg-shlibdeps computes the dependencies of each from its binary; the publisher also needs the
# system's CA certificates, since it verifies every server against them, and apt, and the
# stand-in gpg.
include(GNUInstallDirs)

# Man pages, changelogs and the README go in gzipped without a name or time stamp (`gzip -9n`),
# so the same sources give the same package.
# deb-publish(1) takes its ENVIRONMENT entries from the settings table, at build time.
configure_file(man/deb-publish.1.in man/deb-publish.1.in @ONLY)
add_executable(environment_entries man/environment_entries.cpp man/setting_manuals.cpp)
target_link_libraries(environment_entries PRIVATE deb_publish_core deb_publish_warnings)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/deb-publish.1
  COMMAND environment_entries ${CMAKE_CURRENT_BINARY_DIR}/man/deb-publish.1.in
          ${CMAKE_CURRENT_BINARY_DIR}/man/deb-publish.1
  DEPENDS environment_entries ${CMAKE_CURRENT_BINARY_DIR}/man/deb-publish.1.in VERBATIM)
set(DEB_PUBLISH_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/deb-publish.1
    ${CMAKE_CURRENT_SOURCE_DIR}/man/deb-publish-standin.1)
set(gzipped_docs)
foreach(doc ${DEB_PUBLISH_MAN_PAGES} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
            ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
  get_filename_component(name ${doc} NAME)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  # Ninja makes an output's directory itself, the Makefile generators do not.
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${doc} ${gzipped}
    DEPENDS ${doc} VERBATIM)
  list(APPEND gzipped_docs ${gzipped})
endforeach()
add_custom_target(deb_publish_docs ALL DEPENDS ${gzipped_docs})

# The changelog's latest entry names the version that the packages carry.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^deb-publish \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\", not an entry for "
                      "version ${PROJECT_VERSION}")
endif()

foreach(component tool standin)
  if(component STREQUAL tool)
    set(package deb-publish)
    set(program deb-publish)
  else()
    set(package deb-publish-standin)
    set(program deb-publish-standin)
  endif()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${program}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/deb-publish COMPONENT tool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deb-publish)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "deb-publish maintainers <maintainers@deb-publish.example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME deb-publish)
# apt-get reads the public tree (PLUGIN_PUBLIC_URL) as a client that installs from it does; gpgv
# is a verifier of its signatures that every release's apt can use. apt is on every Debian and
# Ubuntu system, whichever soname its library has there.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "apt, ca-certificates, gpgv")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "publish a Debian package to a repository server from a build pipeline
deb-publish is one step of a build pipeline. Started in a directory that
holds a Debian package, it uploads that package to a repository server's
REST API over HTTPS, adds it to a local repository and updates the signed
publication. Its settings come from PLUGIN_* environment variables.")

set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME deb-publish-standin)
# The stand-in makes its signing key and signs its publication with gpg.
set(CPACK_DEBIAN_STANDIN_PACKAGE_DEPENDS "gpg, gpg-agent")
set(CPACK_DEBIAN_STANDIN_DESCRIPTION
    "stand-in repository server for trying deb-publish
deb-publish-standin answers the repository server requests that deb-publish
makes, on https://localhost with a throwaway certificate authority, and
prints one line per request. It publishes a signed tree that apt reads and
serves it over plain HTTP on loopback. It can lose added packages and fail
chosen requests, to show how deb-publish reports and repairs them. It is
meant for trying and testing, not for serving packages.")
include(CPack)
