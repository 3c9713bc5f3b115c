# deb-publish's container image: Debian's slim image with the tool's package, built from this tree
# by cpack, installed with its run-time dependencies. It runs as a user that is not root and takes
# the working directory that the CI system gives it, where the package to publish lies.
# scripts/image builds the same image without a container engine (the tool's package, its
# run-time dependencies, apt-get among them, and gpgv, with busybox as the shell and no package
# database); the image test holds the user, the entry point and the labels of the two alike.
# The file is named Dockerfile because a GitHub Action's `runs.image` (action.yml) builds a file
# of that name only; podman and buildah read it too. The user's number, 1001, is that of the
# runner's user on GitHub's machines, who owns the step files that GitHub mounts into the
# container (GITHUB_OUTPUT, GITHUB_STEP_SUMMARY) and that only their owner may write.
# The program is built on Debian 12 (bookworm), the oldest release that it supports, whose glibc
# is its floor; the image is Debian 13 (trixie), whose libraries it runs with.

FROM debian:bookworm AS package
COPY . /src
RUN /src/scripts/install-deps package \
 && cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEB_PUBLISH_TESTS=OFF \
 && cmake --build /build --target deb-publish deb_publish_docs \
 && cpack --config /build/CPackConfig.cmake -B /out -D CPACK_COMPONENTS_ALL=tool

FROM debian:trixie-slim
COPY --from=package /out/deb-publish_*.deb /tmp/
RUN apt-get update \
 && apt-get install -y --no-install-recommends /tmp/deb-publish_*.deb gpgv \
 && rm -rf /var/lib/apt/lists/* /tmp/deb-publish_*.deb \
 && groupadd --gid 1001 deb-publish \
 && useradd --uid 1001 --gid 1001 --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin deb-publish
LABEL org.opencontainers.image.title="deb-publish" \
      org.opencontainers.image.licenses="MIT" \
      org.opencontainers.image.description="publish a Debian package to a repository server"
USER 1001:1001
ENTRYPOINT ["/usr/bin/deb-publish"]
