#!/usr/bin/env bash
# Configures a tree as the README's building route does (CMake's Unix Makefiles generator, no
# build type) and checks that it builds RelWithDebInfo with the hardening flags, then builds the
# packages' gzipped documents there from a missing packaging/ directory, as in a fresh tree.
# Only the documents are built (and the core library that writes the man page's ENVIRONMENT);
# the tree is kept, so that a later run builds only what changed.
# Arguments: the source directory and the tree to configure.
set -euo pipefail
source_dir=$1
tree=$2

failed=0
fail() { echo "$*"; failed=1; }

# -U: the tree's cache forgets the build type of an earlier run, as if none had ever been given.
cmake -S "$source_dir" -B "$tree" -G "Unix Makefiles" -U CMAKE_BUILD_TYPE \
  -DDEB_PUBLISH_TESTS=OFF -DDEB_PUBLISH_WERROR=ON >"$tree.configure.log" 2>&1 ||
  { cat "$tree.configure.log"; exit 1; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$tree/CMakeCache.txt")
[[ "$build_type" == RelWithDebInfo ]] ||
  fail "a configure without CMAKE_BUILD_TYPE gives the build type \"$build_type\", not RelWithDebInfo"
flags=$(sed -n 's/^CXX_FLAGS = //p' "$tree/CMakeFiles/deb_publish_app.dir/flags.make")
for flag in -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security; do
  [[ " $flags " =~ [[:space:]]${flag}[[:space:]] ]] ||
    fail "the app library is not compiled with $flag: $flags"
done

rm -rf "$tree/packaging"
if ! cmake --build "$tree" --target deb_publish_docs --parallel 2 >"$tree.build.log" 2>&1; then
  tail -20 "$tree.build.log"
  fail "the Unix Makefiles build of deb_publish_docs failed"
fi
for doc in deb-publish.1.gz deb-publish-standin.1.gz changelog.gz; do
  gzip -t "$tree/packaging/$doc" 2>/dev/null || fail "no gzipped $doc in $tree/packaging"
done
exit "$failed"
