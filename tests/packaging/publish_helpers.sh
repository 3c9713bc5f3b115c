# shellcheck shell=bash
# What the packaging tests that publish to the stand-in share; they source this file.
#   make_packages VERSION DIR [ARCH]       writes to DIR the packages hello and hello-dbgsym of
#                                          VERSION for ARCH (default amd64), as a dh build makes
#                                          them
#   start_standin PROGRAM LOG ARGUMENT...  starts PROGRAM --port 0 ARGUMENT... in the background,
#                                          its output in LOG, and sets standin_pid and
#                                          standin_port once it listens; ends the script if it
#                                          does not start
#   stop_standin                           stops it, if it was started: at most 5 s after a
#                                          SIGTERM it is killed; sets standin_status to its
#                                          exit status (0 for a stand-in that stops on SIGTERM)
#   as_root COMMAND...                     runs COMMAND as root: as it is for root, else through
#                                          `sudo -n`, which it says on standard error
#   apt_fetch                              a script for sh that fetches with apt-get, under a
#                                          configuration of its own in a new directory of /tmp,
#                                          the package $2 (NAME=VERSION) from the tree $1
#                                          (distribution stable, component main) signed by the
#                                          key file $3, failing on any error or warning of the
#                                          update, and prints the fetched file's sha256sum line
#   mount_proc_and_dev                     lines of a script for bash, run in a mount namespace
#                                          of its own, that give the root directory $root (a
#                                          variable of that script) /proc and a /dev of the usual
#                                          nodes, each bound from the system's
#   fail MESSAGE...                        prints MESSAGE and marks the test failed (failed=1)
#   expect NAME ACTUAL EXPECTED            fails unless ACTUAL is EXPECTED
# Sourcing it makes a work directory, $work, which is removed, and the stand-in stopped, when the
# script exits.
work=$(mktemp -d)
failed=0
standin_pid=
standin_port=
# shellcheck disable=SC2034  # for the tests that source this file
standin_status=

make_packages() {
  local version=$1 dir=$2 arch=${3:-amd64} package tree
  mkdir -p "$dir"
  chmod 0755 "$dir"
  for package in hello hello-dbgsym; do
    tree=$(mktemp -d)
    chmod 0755 "$tree"
    mkdir -p "$tree/DEBIAN" "$tree/usr/share/doc/$package"
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: %s\nDescription: %s\n' \
      "$package" "$version" "$arch" "Packaging test <packaging-test@repo.example.test>" \
      "sample package" >"$tree/DEBIAN/control"
    echo "$package $version from the packaging test" >"$tree/usr/share/doc/$package/README"
    dpkg-deb --root-owner-group --build "$tree" "$dir/${package}_${version}_$arch.deb" >/dev/null
    rm -rf "$tree"
  done
}

start_standin() {
  local program=$1 log=$2
  shift 2
  "$program" --port 0 "$@" >"$log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 200); do
    grep -q '^listening on ' "$log" && break
    kill -0 "$standin_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.05
  done
  standin_port=$(sed -n 's|^listening on https://localhost:\([0-9]*\)$|\1|p' "$log")
  [[ -n "$standin_port" ]] || { echo "the stand-in did not start:"; cat "$log"; exit 1; }
}

stop_standin() {
  [[ -n "$standin_pid" ]] || return 0
  kill -TERM "$standin_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$standin_pid" 2>/dev/null || true
  standin_status=0
  # shellcheck disable=SC2034  # for the tests that source this file
  wait "$standin_pid" || standin_status=$?
  standin_pid=
}

fail() {
  echo "$*"
  # shellcheck disable=SC2034  # for the tests that source this file
  failed=1
}

expect() {
  [[ "$2" == "$3" ]] || fail "$1: \"$2\", expected \"$3\""
}

# The script's own standard error, for as_root's word even where a caller took the command's.
exec {script_stderr}>&2
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  else
    echo "$(basename "$0"): as root through sudo -n: $*" >&"$script_stderr"
    sudo -n "$@"
  fi
}

# shellcheck disable=SC2016,SC2034  # expanded by the shell that runs it, for the tests
mount_proc_and_dev='mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done'

# shellcheck disable=SC2016,SC2034  # expanded by the shell that runs it, for the tests
apt_fetch='d=$(mktemp -d) &&
mkdir -p "$d/etc/preferences.d" "$d/lists/partial" "$d/cache/archives/partial" && : >"$d/status" &&
echo "deb [signed-by=$3] $1 stable main" >"$d/etc/sources.list" && package=$2 &&
set -- -o Dir::Etc="$d/etc" -o Dir::State::Lists="$d/lists" -o Dir::State::status="$d/status" \
  -o Dir::Cache="$d/cache" -o Debug::NoLocking=true &&
apt-get -q "$@" --error-on=any update >"$d/update.log" 2>&1 || { cat "$d/update.log"; exit 1; }
cd "$d" && apt-get -q "$@" download "$package" >/dev/null && sha256sum -- *.deb'

# Files that root made in the work directory (through as_root) go with root's help.
cleanup() {
  stop_standin
  rm -rf "$work" 2>/dev/null || as_root rm -rf "$work"
}
trap cleanup EXIT
