#!/usr/bin/env bash
# Builds a signed update package of the current sources under another version, so that an update can be
# tried by hand or by a test against the demo server (scripts/demo-server.py --updates UPDATES_DIR). The
# program is built from a copy of the sources in a temporary folder (a few minutes).
#
# Usage: scripts/make-update-package.sh VERSION UPDATES_DIR BASE_URL [--key-dir DIR] [--program-dir DIR]
#   VERSION      the version the package's program reports, e.g. 0.1.5
#   UPDATES_DIR  receives the package and latest.json (what the demo server serves under /download/updater/)
#   BASE_URL     the file server's base address, e.g. http://127.0.0.1:18765: the manifest names the package
#                as BASE_URL/download/updater/<package>
#   --key-dir    where the signing key pair lives (made there by minisign when missing; default
#                build/update-key). Never inside UPDATES_DIR, which is served.
#   --program-dir  package this program folder as it stands instead of building one (its deployment.json,
#                which belongs to an installation, is left out); VERSION then only names the package
# Prints the public key in the form the deployment file's "updater_pubkey" takes, and writes it to
# KEY_DIR/updater_pubkey.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '6,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 3 ] || usage
version=$1 updates=$2 base_url=$3
shift 3
key_dir="$root/build/update-key"
program_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --key-dir) key_dir=$2; shift 2 ;;
    --program-dir) program_dir=$2; shift 2 ;;
    *) usage ;;
  esac
done
# The strict semantic-version form the updater reads; anything else would only fail later, on the check.
if ! [[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]]; then
  echo "not a semantic version: $version" >&2
  exit 2
fi
case $base_url in http://* | https://*) ;; *) echo "BASE_URL must be an http or https address" >&2; exit 2 ;; esac
base_url=${base_url%/}

mkdir -p "$updates" "$key_dir"
updates=$(cd "$updates" && pwd)
key_dir=$(cd "$key_dir" && pwd)
case $key_dir/ in "$updates"/*) echo "the key folder must not lie inside the served folder" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/ktc-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -n "$program_dir" ]; then
  [ -x "$program_dir/korrin-tarvine-cloud" ] || { echo "no program folder at $program_dir" >&2; exit 1; }
  mkdir "$work/program"
  cp -a "$program_dir/." "$work/program/"
  rm -f "$work/program/deployment.json"
  program="$work/program"
else
  # A copy of the sources (tracked and new files, nothing ignored) with the manifest's version replaced.
  mkdir "$work/src"
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$work/src"
  manifest="$work/src/app/manifest.json"
  [ -f "$manifest" ] || { echo "no application manifest at app/manifest.json" >&2; exit 1; }
  python3 - "$manifest" "$version" <<'PY'
import json, sys
path, version = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    manifest = json.load(f)
manifest["identity"]["version"] = version
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2, ensure_ascii=False)
    f.write("\n")
PY

  echo "building $version in $work" >&2
  # Built and installed as the README's install road does: Release, stripped.
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTC_DEPLOYMENT_FILE= >/dev/null
  target=$(cmake -L -N "$work/build" 2>/dev/null | sed -n 's/^KTC_EXECUTABLE_TARGET:STRING=//p')
  cmake --build "$work/build" -j 4 --target "${target:-korrin-tarvine-cloud}" >&2
  cmake --install "$work/build" --prefix "$work/stage" --strip >/dev/null
  program="$work/stage/lib/korrin-tarvine-cloud"
  [ -x "$program/korrin-tarvine-cloud" ] || { echo "the build installed no program" >&2; exit 1; }
fi

name="korrin-tarvine-cloud-$version-linux-x86_64.tar.gz"
tar --owner=0 --group=0 --numeric-owner -czf "$updates/$name" -C "$program" .

if [ ! -f "$key_dir/key.sec" ]; then
  minisign -G -W -p "$key_dir/key.pub" -s "$key_dir/key.sec" >/dev/null
fi
minisign -S -s "$key_dir/key.sec" -m "$updates/$name" -x "$work/package.minisig" \
  -t "korrin-tarvine-cloud $version linux-x86_64" >/dev/null

python3 - "$updates/latest.json" "$version" "$base_url/download/updater/$name" "$work/package.minisig" <<'PY'
import base64, datetime, json, sys
out, version, url, sig = sys.argv[1:5]
with open(sig, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
manifest = {
    "version": version,
    "notes": f"Test package {version}",
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": url, "signature": signature}},
}
with open(out, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY

pubkey=$(base64 -w0 "$key_dir/key.pub")
printf '%s\n' "$pubkey" >"$key_dir/updater_pubkey.txt"
echo "package:        $updates/$name" >&2
echo "manifest:       $updates/latest.json" >&2
echo "updater_pubkey: $pubkey"
