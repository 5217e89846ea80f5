#!/usr/bin/env bash
# The Debian package as Debian's own checker judges it: no error and no warning. Info and
# pedantic tags are printed too, so that new ones show in the log.
set -eu
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "lintian test: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/deb/*.deb)
status=0
lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$deb" >"$tmp/tags" 2>&1 || status=$?
cat "$tmp/tags"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (exit $status)"

# CPack writes some characters of the description as XML entities, which no one reads.
description=$(dpkg-deb -f "$deb" Description)
! grep -q '&[a-z]*;' <<<"$description" || fail "the description has escaped characters: $description"

# The newest changelog entry is the version the package carries.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
version=$(dpkg-deb -f "$deb" Version)
entry=$(gzip -dc "$tmp/root/usr/share/doc/orvela/changelog.gz" | head -1)
case "$entry" in "orvela ($version) "*) ;; *) fail "changelog starts with \"$entry\", the package is $version" ;; esac
echo "lintian test passed"
