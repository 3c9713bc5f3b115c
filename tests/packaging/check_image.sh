#!/usr/bin/env bash
# Builds the container image with scripts/image from the build directory's program and checks it
# as a container runtime would meet it: the OCI archive of at most 30 MB unpacks (every blob
# checked) and podman loads it under its name; its config runs /usr/bin/deb-publish as a user that
# is not root with no working directory of its own, as the Dockerfile's image does; the root
# file system holds the program, a CA bundle of every certificate it ships, and no compiler, shell
# history or private key. Then the image runs in that root as the image's user, in a workspace
# mounted into it with /proc, /dev and /etc/hosts as a runtime mounts them, and publishes to the
# stand-in a package of a workspace that holds its -dbgsym package too, three times: as a
# container-based CI step with settings, as the GitLab CI component's job and as the GitHub
# Action (tests/packaging/pipeline_env.py gives the variables of the last two from their files),
# each with the stand-in's CA certificate through SSL_CERT_FILE; the action's outputs and summary
# must reach the step files, made as GitHub makes them.
# Arguments: the source directory, the build directory, the project version and the stand-in.
# What needs root (podman's store, the runtime's mounts, the step files' owner, and scripts/image's
# root file system) runs through `sudo -n` for a user who is not root.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
standin=$4
max_bytes=30000000

# shellcheck source=tests/packaging/publish_helpers.sh
source "$(dirname "$0")/publish_helpers.sh"

# Paths under root $1 that an image must not hold, one a line: compilers and the linker,
# headers, shell histories, private keys.
forbidden() {
  local root=$1
  (
    cd "$root"
    find . \( -type f -o -type l \) \( -name gcc -o -name 'gcc-[0-9]*' -o -name cc \
      -o -name c++ -o -name 'g++*' -o -name 'clang*' -o -name cpp -o -name 'cc1*' -o -name ld \
      -o -name 'ld.*' -o -name as -o -name '*-linux-gnu-gcc*' -o -name collect2 \
      -o -name '.*history' -o -name '.lesshst' -o -name '.viminfo' -o -name secring.gpg \) \
      -print
    find . -type d \( -path ./usr/include -o -path ./usr/lib/gcc -o -name private-keys-v1.d \) \
      -print
    grep -rlIE -- '-----BEGIN ([A-Z0-9]+ )?PRIVATE KEY-----' . || true
  ) | LC_ALL=C sort -u
}

echo "== the check of the contents finds what it looks for"
planted="$work/planted"
mkdir -p "$planted/usr/bin" "$planted/root" "$planted/etc/ssl/private" "$planted/usr/include"
touch "$planted/usr/bin/gcc-12" "$planted/usr/bin/deb-publish"
ln -s gcc-12 "$planted/usr/bin/cc"
echo "deb-publish --debug" >"$planted/root/.bash_history"
printf -- '-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIA==\n-----END EC PRIVATE KEY-----\n' \
  >"$planted/etc/ssl/private/signing.pem"
expect "found in a planted tree" "$(forbidden "$planted" | tr '\n' ' ')" \
  "./etc/ssl/private/signing.pem ./root/.bash_history ./usr/bin/cc ./usr/bin/gcc-12 ./usr/include "

echo "== scripts/image"
started=$SECONDS
archive=$(BUILD_DIR="$build_dir" IMAGE_DIR="$work/image" \
  timeout 1200 "$source_dir/scripts/image" | tail -1)
size=$(stat -c %s "$archive")
echo "$archive: $size bytes in $((SECONDS - started)) s"
[[ "$(basename "$archive")" == "deb-publish-$version-$(dpkg --print-architecture).oci.tar" ]] ||
  fail "the archive is named $(basename "$archive")"
((size <= max_bytes)) || fail "the archive has $size bytes, more than $max_bytes"

echo "== the archive unpacks as a runtime reads it"
"$(dirname "$0")/unpack_oci_image.py" "$archive" "$work/unpacked" || exit 1
root="$work/unpacked/rootfs"
config() {  # KEY of the config's "config" object, as JSON
  python3 -c 'import json, sys
print(json.dumps(json.load(open(sys.argv[1]))["config"].get(sys.argv[2])))' \
    "$work/unpacked/config.json" "$1"
}
user=$(config User | tr -d '"')
expect "config Entrypoint" "$(config Entrypoint)" '["/usr/bin/deb-publish"]'
expect "config WorkingDir" "$(config WorkingDir)" null
[[ "$user" =~ ^[1-9][0-9]*:[1-9][0-9]*$ ]] || fail "config User \"$user\" is no non-root UID:GID"
grep -q "^deb-publish:x:${user%%:*}:${user##*:}:" "$root/etc/passwd" ||
  fail "/etc/passwd names no deb-publish user $user"

echo "== podman loads it under its name"
podman=(podman --root "$work/podman/storage" --runroot "$work/podman/run" --storage-driver vfs
  --events-backend none --cgroup-manager cgroupfs)
name="registry.example.test/deb-publish:$version"
mkdir -p "$work/podman/tmp"
as_root env TMPDIR="$work/podman/tmp" timeout 300 "${podman[@]}" load --quiet \
  --input "$archive" >/dev/null || fail "podman cannot load $archive"
format='{{.RepoTags}} {{.Architecture}} {{.Config.User}} {{.Config.Entrypoint}}'
format+=' "{{.Config.WorkingDir}}"'
expect "podman's view of the image" \
  "$(as_root timeout 60 "${podman[@]}" image inspect --format "$format" "$name")" \
  "[$name] $(dpkg --print-architecture) $user [/usr/bin/deb-publish] \"\""

echo "== the Dockerfile's image is the same"
# Its last stage: from FROM to the end of the file.
final_stage=$(awk '/^FROM / { stage = "" } { stage = stage $0 "\n" } END { printf "%s", stage }' \
  "$source_dir/Dockerfile")
[[ "$final_stage" =~ FROM\ debian:trixie-slim ]] ||
  fail "the Dockerfile's image is not Debian 13's slim one"
grep -qx 'FROM debian:bookworm AS package' "$source_dir/Dockerfile" ||
  fail "the Dockerfile does not build the package on Debian 12"
grep -qx "USER $user" <<<"$final_stage" || fail "the Dockerfile's USER is not $user"
grep -qxF "ENTRYPOINT $(config Entrypoint | tr -d ' ')" <<<"$final_stage" ||
  fail "the Dockerfile's ENTRYPOINT is not $(config Entrypoint)"
! grep -q '^WORKDIR' <<<"$final_stage" || fail "the Dockerfile sets a WORKDIR"
grep -q -- "--uid ${user%%:*} --gid ${user##*:} " <<<"$final_stage" ||
  fail "the Dockerfile's user is not $user"
labels=$(python3 -c 'import json, sys
for key, value in sorted(json.load(open(sys.argv[1]))["config"]["Labels"].items()):
    print(f"{key}=\"{value}\"")' "$work/unpacked/config.json")
dockerfile_labels=$(sed -n '/^LABEL /,/[^\\]$/p' <<<"$final_stage" |
  sed -E 's/^LABEL //; s/\\$//; s/^ +//; s/ +$//' | LC_ALL=C sort)
expect "the Dockerfile's labels" "$dockerfile_labels" "$labels"

echo "== the root file system"
expect "the image's release" "$(sed -n 's/^VERSION_CODENAME=//p' "$root/etc/os-release")" trixie
[[ -x "$root/usr/bin/deb-publish" ]] || fail "no /usr/bin/deb-publish"
[[ -x "$root/usr/bin/apt-get" ]] || fail "no /usr/bin/apt-get"
for method in http https; do
  [[ -x "$root/usr/lib/apt/methods/$method" ]] || fail "no apt method $method"
done
bundle="$root/etc/ssl/certs/ca-certificates.crt"
shipped=$(find "$root/usr/share/ca-certificates" -name '*.crt' | wc -l)
((shipped > 100)) || fail "ca-certificates ships $shipped certificates"
expect "certificates in the CA bundle" "$(grep -c -- '-----BEGIN CERTIFICATE-----' "$bundle")" \
  "$shipped"
expect "forbidden files in the image" "$(forbidden "$root")" ""

echo "== the image publishes from its root as each kind of pipeline runs it"
make_packages 1.0-1 "$work/settings"
make_packages 1.0-2 "$work/component/out"
make_packages 1.0-3 "$work/action"

start_standin "$standin" "$work/standin.log" --dir "$work/server" --repo main --folder debian \
  --distro stable --user pipeline --password image-password --passphrase image-passphrase
port=$standin_port
public_url=$(sed -n 's/^public tree on //p' "$work/standin.log")
install -m 0644 "$work/server/ca.pem" "$root/tmp/standin-ca.pem"
install -m 0644 "$(sed -n 's/^signing key: //p' "$work/standin.log")" "$root/tmp/standin-key.asc"
printf '127.0.0.1 localhost\n::1 localhost\n' >"$work/hosts"

# As a runtime starts a container: its own mount and process namespaces, /proc, a /dev of the
# usual nodes, /etc/hosts and the directories that the CI system gives (each SOURCE=DIRECTORY,
# then "--") mounted into the root, then the entry point as the image's user in the first of
# those directories, the workspace.
# shellcheck disable=SC2016  # the script's own variables, expanded when it runs
runtime='root=$1 hosts=$2 user=$3
shift 3
'"$mount_proc_and_dev"'
touch "$root/etc/hosts"
mount --bind "$hosts" "$root/etc/hosts"
workdir=${1#*=}
while [[ "$1" != -- ]]; do
  mkdir -p "$root${1#*=}"
  mount --bind "${1%%=*}" "$root${1#*=}"
  shift
done
shift
exec unshare --root="$root" --wd="$workdir" --setuid="${user%%:*}" --setgid="${user##*:}" "$@"'
mapfile -t entrypoint < <(python3 -c 'import json, sys
print("\n".join(json.load(open(sys.argv[1]))["config"]["Entrypoint"]))' \
  "$work/unpacked/config.json")
workspace="$work/settings"
mounts=()
image_env=(PATH=/usr/bin:/bin)
# in_image COMMAND...: with the environment image_env, in the workspace mounted at /workspace,
# or at the first directory of mounts, which gives the other directories mounted too.
in_image() {
  local given=("${mounts[@]}")
  ((${#given[@]})) || given=("$workspace=/workspace")
  as_root env -i "${image_env[@]}" timeout 120 unshare --mount --pid --fork --kill-child \
    bash -euo pipefail -c "$runtime" runtime "$root" "$work/hosts" "$user" "${given[@]}" -- "$@"
}
expect "the entry point's --version in the image, first line" \
  "$(in_image "${entrypoint[@]}" --version 2>&1 | head -1)" "deb-publish $version"
# A CI system that runs a job's script in the image runs it with the image's shell.
expect "a script in the image's shell" \
  "$(in_image /bin/sh -c 'mkdir -p "$1" && cd "$1" && pwd && deb-publish --version' sh \
    /tmp/job 2>&1 | head -2 | tr '\n' ' ')" "/tmp/job deb-publish $version "

# Runs COMMAND... in the image as the pipeline KIND ($1) does, which publishes VERSION ($2) of
# hello and not its -dbgsym package.
published="$work/server/public/debian/dists/stable/main/binary-amd64/Packages"
publishes() {
  local kind=$1 debian_version=$2 status=0 output
  shift 2
  output=$(in_image "$@" 2>"$work/$kind.log") || status=$?
  expect "$kind: the exit status" "$status" 0
  expect "$kind: the output" "$output" ""
  awk '/^Package: / { name = $2 } /^Version: / { print name, $2 }' "$published" 2>/dev/null |
    grep -qx "hello $debian_version" || fail "$kind: hello $debian_version is not in $published"
  ! grep -qx 'Package: hello-dbgsym' "$published" 2>/dev/null ||
    fail "$kind: hello-dbgsym is in $published, which the packages setting left out"
  ! grep -qE 'image-password|image-passphrase' "$work/$kind.log" ||
    fail "$kind: a secret shows on standard error"
}

# A container-based CI step: its settings as PLUGIN_* variables (a list, as docs.md's packages,
# joined by commas), the passwords from its secrets, a private CA through SSL_CERT_FILE, the
# public tree checked with the image's own programs; the image's entry point in the workspace.
image_env+=(PLUGIN_APT_URL="https://localhost:$port" PLUGIN_REPO=main PLUGIN_FOLDER=debian
  PLUGIN_DISTRO=stable PLUGIN_GPG_PASSWORD=image-passphrase PLUGIN_APT_USERNAME=pipeline
  PLUGIN_APT_PASSWORD=image-password PLUGIN_VERIFY=true
  PLUGIN_PACKAGES='hello_*.deb,hello-doc_*.deb' PLUGIN_DEBUG=true
  PLUGIN_PUBLIC_URL="$public_url" PLUGIN_SIGNING_KEY=/tmp/standin-key.asc
  SSL_CERT_FILE=/tmp/standin-ca.pem)
publishes settings 1.0-1 "${entrypoint[@]}"
grep -q '^public GET /debian/dists/stable/InRelease ' "$work/standin.log" ||
  fail "settings: the stand-in's log shows no read of the public tree"
grep -q "^PUT https://localhost:$port/api/publish/s3:main:debian/stable -> 200 " \
  "$work/settings.log" || fail "settings: the request log shows no publish"

# The GitLab CI component's job: its variables from the inputs, then the project's variables,
# which take precedence (the masked passwords, the CA as a file-type variable); its script in the
# image's shell, from the project's directory.
mapfile -t job < <("$(dirname "$0")/pipeline_env.py" component "$source_dir" \
  apt_url="https://localhost:$port" repo=main folder=debian distro=stable apt_username=pipeline \
  packages='hello_*.deb' verify=true directory=out)
for ((split = 0; split < ${#job[@]}; split++)); do [[ "${job[split]}" != -- ]] || break; done
workspace="$work/component"
image_env=(PATH=/usr/bin:/bin "${job[@]:0:split}" PLUGIN_APT_PASSWORD=image-password
  PLUGIN_GPG_PASSWORD=image-passphrase SSL_CERT_FILE=/tmp/standin-ca.pem)
publishes component 1.0-2 /bin/sh -ec "$(printf '%s\n' "${job[@]:split+1}")"

# The GitHub Action: its runs.env from the inputs, the passwords from secrets; the image's entry
# point in the workspace, where an earlier step wrote the CA file, mounted as GitHub's runner
# mounts it, and the step files beside it: GitHub makes them empty, owned by the runner's user
# (1001 on GitHub's machines) and writable by that user only, so that the image's user must be
# that user to write the action's outputs.
install -m 0644 "$work/server/ca.pem" "$work/action/repo-ca.pem"
mapfile -t action_env < <("$(dirname "$0")/pipeline_env.py" action "$source_dir" \
  apt_url="https://localhost:$port" repo=main folder=debian distro=stable apt_username=pipeline \
  apt_password=image-password gpg_password=image-passphrase packages='hello_*.deb' verify=true \
  ssl_cert_file=repo-ca.pem)
step_files="$work/file_commands"
mkdir -p "$step_files"
for file in set_output_0d1e step_summary_0d1e; do
  as_root install -m 0644 -o 1001 /dev/null "$step_files/$file"
done
as_root chown 1001 "$step_files"
mounts=("$work/action=/github/workspace" "$step_files=/github/file_commands")
image_env=(PATH=/usr/bin:/bin "${action_env[@]}" GITHUB_WORKSPACE=/github/workspace
  GITHUB_OUTPUT=/github/file_commands/set_output_0d1e
  GITHUB_STEP_SUMMARY=/github/file_commands/step_summary_0d1e)
publishes action 1.0-3 "${entrypoint[@]}"
outputs="$step_files/set_output_0d1e"
expect "action: the output published" "$(grep '^published=' "$outputs")" "published=true"
expect "action: the output packages" "$(grep '^packages=' "$outputs")" \
  'packages=["hello_1.0-3_amd64.deb"]'
expect "action: the output publication" \
  "$(awk 'go && $0 == end { exit } go { print }
    /^publication<</ { end = substr($0, length("publication<<") + 1); go = 1 }' "$outputs")" \
  "s3:main:debian/stable"
grep -q 'hello_1\.0-3_amd64\.deb' "$step_files/step_summary_0d1e" ||
  fail "action: the step summary names no hello_1.0-3_amd64.deb"

echo "== the image's apt-get reads the public tree and fetches the package"
# As the image's user, with a configuration of its own: nothing of the image's apt state is
# needed.
mounts=()
workspace="$work/settings"
image_env=(PATH=/usr/bin:/bin)
expect "the package that the image's apt-get fetched" \
  "$(in_image /bin/sh -c "$apt_fetch" sh "$public_url" hello=1.0-3 \
    /tmp/standin-key.asc 2>&1)" \
  "$(sha256sum "$work/action/hello_1.0-3_amd64.deb" | cut -d' ' -f1)  hello_1.0-3_amd64.deb"

if ((failed)); then
  echo "== the stand-in's log"
  cat "$work/standin.log"
  for kind in settings component action; do
    echo "== standard error of the $kind run"
    cat "$work/$kind.log" 2>/dev/null || true
  done
fi
exit "$failed"
