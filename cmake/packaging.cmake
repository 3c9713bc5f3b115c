# `cmake --install` puts the two programs into bin/; `cpack` makes a Debian package of them,
# named NAME_VERSION_ARCH.deb, whose dependencies dpkg-shlibdeps computes from the binaries.
include(GNUInstallDirs)
install(TARGETS deb-publish deb-publish-standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deb-publish)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "deb-publish maintainers <maintainers@deb-publish.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "publishes a Debian package to a repository server from a build pipeline")
set(CPACK_PACKAGE_DESCRIPTION
    "deb-publish uploads the Debian package of the working directory to a\n\
repository server's REST API over HTTPS, adds it to a local repository and\n\
updates the signed publication. The package also holds deb-publish-standin,\n\
a stand-in server for trying it out.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
