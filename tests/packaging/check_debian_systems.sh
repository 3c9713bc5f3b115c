#!/usr/bin/env bash
# Proves the publisher's one package on the Debian releases it is built for: for Debian 13
# (trixie) and Debian 12 (bookworm), a minimal system (mmdebstrap's apt variant, from this
# machine's own apt sources with the suite replaced) takes the package with its apt
# (`apt-get install ./deb-publish_VERSION_ARCH.deb`), runs `deb-publish --version`, publishes a
# package from inside to the stand-in that runs here (loopback is shared with the system), with
# PLUGIN_VERIFY, PLUGIN_PUBLIC_URL and PLUGIN_SIGNING_KEY set to the stand-in's plain-HTTP public
# tree and key, then fetches that package from the public tree with the system's own apt-get,
# and removes the package again. The package is built here, on the oldest release that it
# supports, whose glibc is its floor.
# Each system is made once a day: its tarball stays in the build directory's debian-systems/,
# named by suite, date and what it holds, so that a rerun only unpacks it.
# Arguments: the build directory, the project version and the stand-in program.
# What needs root (mmdebstrap's root mode, the system's mounts and chroot) runs through
# `sudo -n` for a user who is not root.
set -euo pipefail
build_dir=$1
version=$2
standin=$3

# shellcheck source=tests/packaging/publish_helpers.sh
source "$(dirname "$0")/publish_helpers.sh"

arch=$(dpkg --print-architecture)
# The suites, with the release each is.
suites=(trixie bookworm)
declare -A release=([trixie]="Debian 13" [bookworm]="Debian 12")
# What each system holds besides the apt variant: the publisher's run-time libraries and
# packages, so that a rerun installs the package without a download.
includes=ca-certificates,gpgv,libcurl4,libpsl5,libssl3,zlib1g,liblzma5

echo "== the package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" -D CPACK_COMPONENTS_ALL=tool \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb_name="deb-publish_${version}_${arch}.deb"
[[ -f "$work/cpack/$deb_name" ]] || { echo "cpack made no $deb_name"; exit 1; }
depends=$(dpkg-deb -f "$work/cpack/$deb_name" Depends)
echo "Depends: $depends"

# system_tarball SUITE: the path of the tarball of SUITE's system, made when there is none of
# today's.
sources=/etc/apt/sources.list.d/debian.sources
[[ -f "$sources" ]] || sources=/etc/apt/sources.list
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
cache="$build_dir/debian-systems"
system_tarball() {
  local suite=$1 key tarball
  sed -E "s/\\b$codename\\b/$suite/g" "$sources" >"$work/$suite.${sources##*.}"
  key=$(cat "$work/$suite.${sources##*.}" <(echo "$includes") | sha256sum | cut -c1-12)
  tarball="$cache/$suite-$(date -u +%Y%m%d)-$key.tar"
  if [[ ! -f "$tarball" ]]; then
    mkdir -p "$cache"
    rm -f "$cache/$suite"-*.tar
    local started=$SECONDS
    as_root timeout 900 mmdebstrap --quiet --mode=root --variant=apt --format=tar \
      --include="$includes" --skip=cleanup/apt/lists "$suite" - \
      "$work/$suite.${sources##*.}" >"$tarball.partial" 2>"$work/$suite-mmdebstrap.log" ||
      { cat "$work/$suite-mmdebstrap.log" >&2; rm -f "$tarball.partial"; return 1; }
    mv "$tarball.partial" "$tarball"
    echo "made $tarball in $((SECONDS - started)) s" >&2
  fi
  echo "$tarball"
}

# As root, in mount and process namespaces of its own: unpacks the tarball $2 into $1, mounts
# /proc and the usual /dev nodes there, gives it /etc/hosts and the machine's resolv.conf, copies
# the directory $3 to its /tmp/in, then runs in it, writing what each step printed and its exit
# status to the directory $4 (install, providers, version, publish, fetch, remove, removed):
# apt-get install of /tmp/in/$5, the installed packages with what each provides, and then, as
# nobody, `deb-publish --version`, the publish in /tmp/in/workspace with the environment of the
# lines of /tmp/in/env, the fetch of hello=$6 from the public tree $7 with the system's apt-get,
# and as root the removal of the package.
# shellcheck disable=SC2016  # the script's own variables, expanded when it runs
session='root=$1 tarball=$2 in=$3 out=$4 deb=$5 fetched=$6 public_url=$7
mkdir -m 0755 "$root"
tar -xf "$tarball" -C "$root"
'"$mount_proc_and_dev"'
printf "127.0.0.1 localhost\n::1 localhost\n" >"$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp -r "$in" "$root/tmp/in"
chmod -R a+rX "$root/tmp/in"
path=PATH=/usr/sbin:/usr/bin:/sbin:/bin
step() {  # NAME USERSPEC COMMAND...
  local name=$1 userspec=$2 status=0
  shift 2
  timeout 300 chroot --userspec="$userspec" "$root" env -i "$path" DEBIAN_FRONTEND=noninteractive \
    "$@" >"$out/$name" 2>&1 || status=$?
  echo "$status" >"$out/$name.status"
  return "$status"
}
step install 0:0 apt-get install -y -q --no-install-recommends "/tmp/in/$deb" || exit 0
step providers 0:0 dpkg-query -W -f="\${Package} \${Provides}\n" || true
step version 65534:65534 deb-publish --version || true
mapfile -t env <"$in/env"
step publish 65534:65534 "${env[@]}" sh -c "cd /tmp/in/workspace && exec deb-publish" || true
step fetch 65534:65534 sh -c "$(cat "$in/fetch")" sh "$public_url" "hello=$fetched" \
  /tmp/in/signing-key.asc || true
step remove 0:0 apt-get remove -y -q deb-publish || true
step removed 0:0 sh -c "! dpkg -s deb-publish && ! test -e /usr/bin/deb-publish" || true'

start_standin "$standin" "$work/standin.log" --dir "$work/server" --repo main --folder debian \
  --distro stable --user pipeline --password systems-password --passphrase systems-passphrase
public_url=$(sed -n 's/^public tree on //p' "$work/standin.log")
published="$work/server/public/debian/dists/stable/main/binary-$arch/Packages"

number=0
for suite in "${suites[@]}"; do
  name="${release[$suite]} ($suite)"
  echo "== $name"
  started=$SECONDS
  tarball=$(system_tarball "$suite") || { fail "$name: mmdebstrap made no system"; continue; }
  number=$((number + 1))
  hello_version="1.0-$number"
  in="$work/$suite-in"
  out="$work/$suite-out"
  mkdir -p "$in" "$out"
  cp "$work/cpack/$deb_name" "$in/"
  make_packages "$hello_version" "$in/workspace" "$arch"
  cp "$work/server/ca.pem" "$in/ca.pem"
  cp "$(sed -n 's/^signing key: //p' "$work/standin.log")" "$in/signing-key.asc"
  printf '%s\n' "PLUGIN_APT_URL=https://localhost:$standin_port" PLUGIN_REPO=main \
    PLUGIN_FOLDER=debian PLUGIN_DISTRO=stable PLUGIN_APT_USERNAME=pipeline \
    PLUGIN_APT_PASSWORD=systems-password PLUGIN_GPG_PASSWORD=systems-passphrase \
    PLUGIN_VERIFY=true "PLUGIN_PACKAGES=hello_*.deb" PLUGIN_DEBUG=true \
    "PLUGIN_PUBLIC_URL=$public_url" PLUGIN_SIGNING_KEY=/tmp/in/signing-key.asc \
    SSL_CERT_FILE=/tmp/in/ca.pem >"$in/env"
  printf '%s' "$apt_fetch" >"$in/fetch"
  reads_before=$(grep -c '^public GET /debian/dists/stable/InRelease ' "$work/standin.log" || true)
  as_root unshare --mount --pid --fork --kill-child bash -euo pipefail -c "$session" session \
    "$work/$suite-root" "$tarball" "$in" "$out" "$deb_name" "$hello_version" \
    "$public_url" || fail "$name: the session failed"
  as_root rm -rf "$work/$suite-root"

  expect "$name: apt-get install's exit status" "$(cat "$out/install.status")" 0
  if [[ "$(cat "$out/install.status")" != 0 ]]; then
    cat "$out/install"
    continue
  fi
  # Debian 13's libraries of the 64-bit time ABI take the place of those the package names.
  if [[ $suite == trixie ]]; then
    for library in libcurl4 libssl3 libpsl5; do
      grep -qE "^${library}t64 (.*, )?$library( |,|$)" "$out/providers" ||
        fail "$name: no ${library}t64 provides $library"
    done
  fi
  expect "$name: deb-publish --version, first line" "$(head -1 "$out/version")" \
    "deb-publish $version"
  expect "$name: the publish's exit status" "$(cat "$out/publish.status")" 0
  awk '/^Package: / { name = $2 } /^Version: / { print name, $2 }' "$published" 2>/dev/null |
    grep -qx "hello $hello_version" || fail "$name: hello $hello_version is not in $published"
  # One read of the tree's InRelease at least for the check of the publish, one for the fetch.
  reads=$(grep -c '^public GET /debian/dists/stable/InRelease ' "$work/standin.log" || true)
  ((reads - reads_before >= 2)) ||
    fail "$name: the stand-in served InRelease $((reads - reads_before)) times, not twice at least"
  ! grep -qE 'systems-password|systems-passphrase' "$out/publish" ||
    fail "$name: a secret shows on standard error"
  expect "$name: the package that the system's apt-get fetched from the public tree" \
    "$(cat "$out/fetch")" \
    "$(cd "$in/workspace" && sha256sum "hello_${hello_version}_$arch.deb")"
  expect "$name: apt-get remove's exit status" "$(cat "$out/remove.status")" 0
  expect "$name: dpkg knows no deb-publish, and /usr/bin/deb-publish is gone" \
    "$(cat "$out/removed.status")" 0
  echo "$name: done in $((SECONDS - started)) s"
  if ((failed)); then
    for step in install version publish fetch remove removed; do
      echo "-- $step"
      cat "$out/$step" 2>/dev/null || true
    done
  fi
done

if ((failed)); then
  echo "== the stand-in's log"
  cat "$work/standin.log"
  exit 1
fi
