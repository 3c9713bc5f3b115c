#!/usr/bin/env bash
# Builds the Debian package of deb-publish with cpack into a temporary directory and checks its
# file name, its control fields, the dependencies that dpkg-shlibdeps computed and its programs.
# Arguments: the build directory and the project version.
set -euo pipefail
build_dir=$1
version=$2

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }

arch=$(dpkg --print-architecture)
deb="$out/deb-publish_${version}_${arch}.deb"
[[ -f "$deb" ]] || { echo "no $deb; cpack made: $(ls "$out")"; exit 1; }

failed=0
expect() {  # NAME ACTUAL PATTERN (an extended regular expression for the whole text)
  if [[ ! "$2" =~ ^$3$ ]]; then
    echo "$1: \"$2\" does not match \"$3\""
    failed=1
  fi
}
field() { dpkg-deb -f "$deb" "$1"; }
expect Package "$(field Package)" 'deb-publish'
expect Version "$(field Version)" "${version//./\\.}"
expect Architecture "$(field Architecture)" "$arch"
expect Maintainer "$(field Maintainer)" '.+ <.+@.+>'
expect Description "$(field Description | head -1)" 'publishes a Debian package .+'
depends=$(field Depends)
for runtime in libcurl4 libssl3 libnghttp2-14 libc6; do
  expect "Depends on $runtime" "$depends" "(.*, )?${runtime}(t64)? \\(>= [^)]+\\)(, .*)?"
done
dpkg-deb --info "$deb" | grep -q "^ Depends: $depends\$" || { echo "dpkg-deb --info shows no Depends"; failed=1; }

programs=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./usr/bin/' | sort | tr '\n' ' ')
expect Programs "$programs" '\./usr/bin/ \./usr/bin/deb-publish \./usr/bin/deb-publish-standin '
dpkg-deb -x "$deb" "$out/root"
expect "deb-publish --version" "$("$out/root/usr/bin/deb-publish" --version | head -1)" \
  "deb-publish ${version//./\\.}"
exit "$failed"
