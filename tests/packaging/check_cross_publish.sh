#!/usr/bin/env bash
# Runs the publisher of a cross build (scripts/cross-package) here under qemu-user, as a pipeline
# runs it: in a workspace holding a package of that architecture and its -dbgsym package, with
# its settings as PLUGIN_* variables and the stand-in's CA certificate through SSL_CERT_FILE,
# checking the publication too (PLUGIN_VERIFY). The run must end with status 0 and print nothing
# on standard output, its request log must show each request answered, the stand-in's log must
# show the same requests, the stand-in must then stop with status 0, and its signed publication
# must list the package and not the -dbgsym one. What runs is, by the first argument:
#   package  the program of the tree's package, with the machine's :ARCH libraries
#   image    the program of the container image that scripts/image ARCH builds from the tree
#            (an archive of at most 30 MB, whose config names ARCH), with the libraries of the
#            image's own root file system
# Arguments: package or image, the cross build's tree, the project version, its Debian
# architecture, the native stand-in program and the qemu-user program for the architecture.
# scripts/image makes the image's root file system as root, through `sudo -n` for a user.
set -euo pipefail
mode=$1
tree=$2
version=$3
arch=$4
standin=$5
qemu=$6
max_bytes=30000000

# shellcheck source=tests/packaging/publish_helpers.sh
source "$(dirname "$0")/publish_helpers.sh"

case "$mode" in
  package)
    deb="$tree/packages/deb-publish_${version}_${arch}.deb"
    [[ -f "$deb" ]] || { echo "no $deb: scripts/cross-package $arch makes it"; exit 1; }
    dpkg-deb -x "$deb" "$work/root"
    program="$work/root/usr/bin/deb-publish"
    start=("$qemu" -L /)
    ;;
  image)
    archive=$(BUILD_DIR="$tree" IMAGE_DIR="$work/image" \
      timeout 1200 "$(dirname "$0")/../../scripts/image" "$arch" | tail -1)
    expect "the archive's name" "$(basename "$archive")" "deb-publish-$version-$arch.oci.tar"
    size=$(stat -c %s "$archive")
    ((size <= max_bytes)) || fail "the archive has $size bytes, more than $max_bytes"
    "$(dirname "$0")/unpack_oci_image.py" "$archive" "$work/unpacked" || exit 1
    expect "the config's platform" "$(python3 -c 'import json, sys
config = json.load(open(sys.argv[1]))
print(config["os"], config["architecture"])' "$work/unpacked/config.json")" "linux $arch"
    root="$work/unpacked/rootfs"
    expect "the image's release" "$(sed -n 's/^VERSION_CODENAME=//p' "$root/etc/os-release")" \
      trixie
    program="$root/usr/bin/deb-publish"
    # The image's own loader, given the root's library directories: qemu-user would find a path
    # that the root lacks in the machine's own tree, so every library that the loader finds
    # must be in the root.
    loader=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    [[ -n "$loader" && -e "$root$loader" ]] || fail "the image holds no loader \"$loader\""
    multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    start=("$qemu" -L "$root" "$root$loader" --inhibit-cache
      --library-path "$root/lib/$multiarch:$root/usr/lib/$multiarch")
    # The same for apt-get, which reads the public tree.
    for needing in "$program" "$root/usr/bin/apt-get"; do
      libraries=$("${start[@]}" --list "$needing" |
        sed -n 's|.* => \(/[^ ]*\) (0x[0-9a-f]*)$|\1|p')
      [[ -n "$libraries" ]] || fail "the image's loader lists no library of ${needing#"$root"}"
      while read -r library; do
        [[ "$library" == "$root"/* ]] ||
          fail "the image holds no $library, which ${needing#"$root"} needs"
      done <<<"$libraries"
    done
    ;;
  *)
    echo "the mode is package or image, not \"$mode\""
    exit 2
    ;;
esac

make_packages 1.0-1 "$work/workspace" "$arch"

start_standin "$standin" "$work/standin.log" --dir "$work/server" --repo main --folder debian \
  --distro stable --user pipeline --password cross-password --passphrase cross-passphrase
port=$standin_port

status=0
output=$(cd "$work/workspace" && env -i PATH=/usr/bin:/bin \
  PLUGIN_APT_URL="https://localhost:$port" PLUGIN_REPO=main PLUGIN_FOLDER=debian \
  PLUGIN_DISTRO=stable PLUGIN_GPG_PASSWORD=cross-passphrase PLUGIN_APT_USERNAME=pipeline \
  PLUGIN_APT_PASSWORD=cross-password PLUGIN_VERIFY=true PLUGIN_PACKAGES='hello_*.deb' \
  PLUGIN_DEBUG=true SSL_CERT_FILE="$work/server/ca.pem" \
  timeout 300 "${start[@]}" "$program" 2>"$work/run.log") || status=$?
expect "the exit status" "$status" 0
expect "the output" "$output" ""

# The requests of the run, as its log and the stand-in's show them: method, path and status.
requests=$(sed -nE "s|^([A-Z]+) https://localhost:$port(/[^ ]*) -> ([0-9]{3}) .*|\\1 \\2 \\3|p" \
  "$work/run.log")
for request in "POST /api/files/hello-1.0-1 200" "POST /api/repos/main/file/hello-1.0-1 200" \
  "PUT /api/publish/s3:main:debian/stable 200"; do
  grep -qxF "$request" <<<"$requests" || fail "the request log shows no \"$request\""
done
expect "the stand-in's requests" \
  "$(sed -nE 's|^([A-Z]+) (/[^ ]*) HTTP/[0-9.]+ -> ([0-9]{3}).*|\1 \2 \3|p' "$work/standin.log")" \
  "$requests"
! grep -qE 'cross-password|cross-passphrase' "$work/run.log" ||
  fail "a secret shows on standard error"

stop_standin
expect "the stand-in's exit status" "$standin_status" 0

published="$work/server/public/debian/dists/stable/main/binary-$arch/Packages"
expect "the published packages" \
  "$(awk '/^Package: / { name = $2 } /^Version: / { print name, $2 }' "$published" 2>/dev/null)" \
  "hello 1.0-1"
grep -q "^ [0-9a-f]\{64\} *[0-9]* main/binary-$arch/Packages$" \
  "$work/server/public/debian/dists/stable/Release" 2>/dev/null ||
  fail "the Release file names no main/binary-$arch/Packages"
gpgv --keyring "$work/server/signing-key.gpg" \
  "$work/server/public/debian/dists/stable/InRelease" >/dev/null 2>&1 ||
  fail "InRelease is not signed by the stand-in's key"

if ((failed)); then
  echo "== standard error of the run"
  cat "$work/run.log"
  echo "== the stand-in's log"
  cat "$work/standin.log"
fi
exit "$failed"
