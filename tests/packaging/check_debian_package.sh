#!/usr/bin/env bash
# Builds the two Debian packages with cpack into a temporary directory and checks, for each, its
# file name, its control fields, the dependencies that dpkg-shlibdeps computed, its files (the
# program, its man page, the copyright file, the changelog and, for the publisher, the README)
# and that its program runs; then checks that neither binary needs a glibc symbol version above
# glibc_floor, and runs lintian on both when it is installed, failing on any error or warning and
# on any hardening tag (but hardening-no-fortify-functions for a build without fortified
# functions: an unoptimised or a sanitized one).
# Arguments: the build directory, the project version, and "fortified" or "unfortified"; for the
# tree of a cross build (scripts/cross-package), which builds the publisher only, then its Debian
# architecture and the command that runs its programs here (e.g. qemu-aarch64 -L /): only the
# publisher's package is made and checked, and its program runs through that command.
set -euo pipefail
build_dir=$1
version=$2
fortified=$3
arch=$(dpkg --print-architecture)
run=()
components=(tool standin)
if (($# > 3)); then
  arch=$4
  run=("${@:5}")
  components=(tool)
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$out" \
  -D CPACK_COMPONENTS_ALL="$(IFS=';' && echo "${components[*]}")" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }

failed=0
expect() {  # NAME ACTUAL PATTERN (an extended regular expression for the whole text)
  if [[ ! "$2" =~ ^$3$ ]]; then
    echo "$1: \"$2\" does not match \"$3\""
    failed=1
  fi
}
# A gzip member written with -n: no file name (flag bit 3) and no time stamp (bytes 4 to 7).
expect_gzip_n() {  # FILE
  local header
  header=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  expect "gzip header of ${1#"$out/"}" "$header" '1f8b08[01]000000000'
}

# check_package PACKAGE DESCRIPTION-START RUNTIME... : one package holding the program PACKAGE.
check_package() {
  local package=$1 summary=$2
  shift 2
  local deb="$out/${package}_${version}_${arch}.deb"
  echo "== $package"
  [[ -f "$deb" ]] || { echo "no $deb; cpack made: $(ls "$out")"; failed=1; return; }
  field() { dpkg-deb -f "$deb" "$1"; }
  expect Package "$(field Package)" "$package"
  expect Version "$(field Version)" "${version//./\\.}"
  expect Architecture "$(field Architecture)" "$arch"
  expect Section "$(field Section)" 'devel'
  expect Maintainer "$(field Maintainer)" '.+ <.+@.+>'
  local description
  description=$(field Description)
  expect Description "${description%%$'\n'*}" "$summary"
  local depends
  depends=$(field Depends)
  for runtime in "$@"; do
    expect "Depends on $runtime" "$depends" "(.*, )?${runtime}(t64)?( \\(>= [^)]+\\))?(, .*)?"
  done
  # The program links no library of one release's apt: its soname changes between releases.
  [[ "$depends" != *libapt-pkg* ]] || { echo "Depends names libapt-pkg: $depends"; failed=1; }
  # The whole text first: a reader that stops early would break the writer's pipe.
  local info
  info=$(dpkg-deb --info "$deb")
  grep -qxF " Depends: $depends" <<<"$info" ||
    { echo "dpkg-deb --info shows no Depends"; failed=1; }

  # The publisher's package carries the README that its man page names.
  local readme=
  if [[ $package == deb-publish ]]; then
    readme="-rw-r--r-- \\./usr/share/doc/$package/README\\.md\\.gz "
  fi
  local files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | LC_ALL=C sort | tr '\n' ' ')
  expect Files "$files" "$readme-rw-r--r-- \\./usr/share/doc/$package/changelog\\.gz \
-rw-r--r-- \\./usr/share/doc/$package/copyright \
-rw-r--r-- \\./usr/share/man/man1/$package\\.1\\.gz -rwxr-xr-x \\./usr/bin/$package "
  local root="$out/root-$package"
  dpkg-deb -x "$deb" "$root"
  local doc="$root/usr/share/doc/$package"
  expect "copyright format" "$(head -1 "$doc/copyright")" \
    'Format: https://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/'
  grep -qx 'License: Expat' "$doc/copyright" ||
    { echo "copyright names no Expat licence"; failed=1; }
  expect_gzip_n "$doc/changelog.gz"
  if [[ -n "$readme" ]]; then
    expect_gzip_n "$doc/README.md.gz"
    expect "README's first line" "$(gzip -dc "$doc/README.md.gz" | sed -n 1p)" '# deb-publish'
  fi
  expect_gzip_n "$root/usr/share/man/man1/$package.1.gz"
  local changelog_version
  gzip -dc "$doc/changelog.gz" >"$out/changelog-$package"
  changelog_version=$(dpkg-parsechangelog -l "$out/changelog-$package" -S Version)
  expect "changelog version" "$changelog_version" "${version//./\\.}"
  expect "$package binary" "$(file -b "$root/usr/bin/$package")" 'ELF .*, stripped'
}

# The newest glibc that either program may need: Ubuntu 22.04's, the oldest current release
# that has libcurl4 and libssl3.
glibc_floor=2.35
# check_glibc PACKAGE: the glibc symbol versions that the binary needs, and its Depends on libc6,
# go no higher than glibc_floor.
check_glibc() {
  local package=$1 binary="$out/root-$1/usr/bin/$1" needed newest
  needed=$(objdump -T "$binary" | sed -n 's/.*(GLIBC_\([0-9.]*\)) *\(.*\)$/\1 \2/p')
  newest=$(cut -d' ' -f1 <<<"$needed" | sort -V | tail -1)
  if [[ -z "$newest" ]]; then
    echo "$package: objdump -T shows no glibc symbol"
    failed=1
  elif dpkg --compare-versions "$newest" gt "$glibc_floor"; then
    echo "$package needs glibc $newest, above $glibc_floor, for: $(awk -v v="$newest" \
      '$1 == v { printf "%s ", $2 }' <<<"$needed")"
    failed=1
  fi
  local libc
  libc=$(dpkg-deb -f "$out/${package}_${version}_${arch}.deb" Depends |
    sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p')
  if [[ -z "$libc" ]] || dpkg --compare-versions "$libc" gt "$glibc_floor"; then
    echo "$package depends on libc6 (>= ${libc:-?}), not at most $glibc_floor"
    failed=1
  fi
}

first_line() { local text=$1; echo "${text%%$'\n'*}"; }
check_package deb-publish 'publish a Debian package to a repository server .+' \
  apt ca-certificates gpgv libcurl4 libc6
expect "deb-publish --version" \
  "$(first_line "$("${run[@]}" "$out/root-deb-publish/usr/bin/deb-publish" --version)")" \
  "deb-publish ${version//./\\.}"
check_glibc deb-publish
expected_made="deb-publish_${version//./\\.}_${arch}\\.deb "
if [[ " ${components[*]} " == *" standin "* ]]; then
  check_package deb-publish-standin 'stand-in repository server .+' \
    libssl3 libnghttp2-14 libc6 gpg gpg-agent
  expect "deb-publish-standin --help" \
    "$(first_line "$("$out/root-deb-publish-standin/usr/bin/deb-publish-standin" --help)")" \
    'Usage: deb-publish-standin --dir DIR .+'
  check_glibc deb-publish-standin
  expected_made="deb-publish-standin_${version//./\\.}_${arch}\\.deb $expected_made"
fi
made=$(find "$out" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort | tr '\n' ' ')
expect "packages made" "$made" "$expected_made"

if command -v lintian >/dev/null; then
  echo "== lintian"
  # lintian's exit status alone is not enough: which tags fail it depends on its version. The
  # hardening tags are informational, shown only with --display-info.
  lintian_status=0
  report=$(lintian --display-info --tag-display-limit 0 "$out"/*.deb 2>&1) || lintian_status=$?
  [[ -z "$report" ]] || echo "$report"
  if [[ $lintian_status -ne 0 ]] || grep -qE '^[EW]: ' <<<"$report"; then
    echo "lintian reports errors or warnings (exit status $lintian_status)"
    failed=1
  fi
  hardening=$(grep -E '^[A-Z]: [^ ]+: hardening-' <<<"$report" || true)
  if [[ $fortified == unfortified ]]; then
    hardening=$(grep -v ': hardening-no-fortify-functions ' <<<"$hardening" || true)
  fi
  if [[ -n "$hardening" ]]; then
    echo "lintian reports a binary built without a hardening flag"
    failed=1
  fi
else
  echo "== lintian is not installed (scripts/install-deps test installs it): not run"
fi
exit "$failed"
