# Builds for Debian's arm64 with its cross toolchain (g++-aarch64-linux-gnu) and the :arm64
# libraries of the machine's multiarch tree (scripts/install-deps cross-arm64 installs both):
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/toolchain-arm64.cmake \
#     -DDEB_PUBLISH_TESTS=OFF
# The programs that the build runs itself (the man page's ENVIRONMENT entries) and CPack's
# dpkg-shlibdeps see arm64 binaries: the first run under qemu-user, with the multiarch tree's
# loader and libraries, the second reads that tree's shlibs. scripts/cross-package does all this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkgconf's cross wrapper reads the :arm64 packages' .pc files only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
# The arm64 loader is /lib/ld-linux-aarch64.so.1 of libc6:arm64, and it finds the libraries in
# /usr/lib/aarch64-linux-gnu on its own: the root is the machine's.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
