#!/usr/bin/env bash
# Runs the publisher of a cross-built package (scripts/cross-package) here, through the command
# that runs that architecture's programs, as a pipeline runs it: in a workspace holding a package
# of that architecture and its -dbgsym package, with its settings as PLUGIN_* variables and the
# stand-in's CA certificate through SSL_CERT_FILE, checking the publication too (PLUGIN_VERIFY).
# The run must end with status 0 and print nothing on standard output, its request log must show
# each request answered, the stand-in's log must show the same requests, and the stand-in's
# signed publication must list the package and not the -dbgsym one.
# Arguments: the cross build's tree, the project version, its Debian architecture, the native
# stand-in program and the command that runs the architecture's programs (e.g. qemu-aarch64 -L /).
set -euo pipefail
tree=$1
version=$2
arch=$3
standin=$4
shift 4
run=("$@")

work=$(mktemp -d)
# shellcheck source=tests/packaging/standin.sh
source "$(dirname "$0")/standin.sh"
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() { echo "$*"; failed=1; }
expect() {  # NAME ACTUAL EXPECTED
  [[ "$2" == "$3" ]] || fail "$1: \"$2\", expected \"$3\""
}

deb="$tree/packages/deb-publish_${version}_${arch}.deb"
[[ -f "$deb" ]] || { echo "no $deb: scripts/cross-package $arch makes it"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/deb-publish"

# hello and hello-dbgsym 1.0-1 for the architecture, as a dh build makes them.
mkdir -p "$work/workspace"
for package in hello hello-dbgsym; do
  pkg_tree="$work/trees/$package"
  mkdir -p "$pkg_tree/DEBIAN" "$pkg_tree/usr/share/doc/$package"
  printf 'Package: %s\nVersion: 1.0-1\nArchitecture: %s\nMaintainer: %s\nDescription: %s\n' \
    "$package" "$arch" "Cross test <cross-test@repo.example.test>" "sample package" \
    >"$pkg_tree/DEBIAN/control"
  echo "$package 1.0-1 from the cross test" >"$pkg_tree/usr/share/doc/$package/README"
  dpkg-deb --root-owner-group --build "$pkg_tree" \
    "$work/workspace/${package}_1.0-1_$arch.deb" >/dev/null
done

start_standin "$standin" "$work/standin.log" --dir "$work/server" --repo main --folder debian \
  --distro stable --user pipeline --password cross-password --passphrase cross-passphrase
port=$standin_port

status=0
output=$(cd "$work/workspace" && env -i PATH=/usr/bin:/bin \
  PLUGIN_APT_URL="https://localhost:$port" PLUGIN_REPO=main PLUGIN_FOLDER=debian \
  PLUGIN_DISTRO=stable PLUGIN_GPG_PASSWORD=cross-passphrase PLUGIN_APT_USERNAME=pipeline \
  PLUGIN_APT_PASSWORD=cross-password PLUGIN_VERIFY=true PLUGIN_PACKAGES='hello_*.deb' \
  PLUGIN_DEBUG=true SSL_CERT_FILE="$work/server/ca.pem" \
  timeout 300 "${run[@]}" "$program" 2>"$work/run.log") || status=$?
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
! grep -qE 'cross-password|cross-passphrase' "$work/run.log" || fail "a secret shows on standard error"

published="$work/server/public/debian/dists/stable/main/binary-$arch/Packages"
expect "the published packages" \
  "$(awk '/^Package: / { name = $2 } /^Version: / { print name, $2 }' "$published" 2>/dev/null)" \
  "hello 1.0-1"
grep -q "^ [0-9a-f]\{64\} *[0-9]* main/binary-$arch/Packages$" \
  "$work/server/public/debian/dists/stable/Release" 2>/dev/null ||
  fail "the Release file names no main/binary-$arch/Packages"

if ((failed)); then
  echo "== standard error of the run"
  cat "$work/run.log"
  echo "== the stand-in's log"
  cat "$work/standin.log"
fi
exit "$failed"
