#!/usr/bin/env bash
# The relay's system service as installed: systemd-analyze verify finds nothing to say about
# the unit, it runs as the user the sysusers entry makes, nothing enables it, and the sample
# configuration beside the manual page is one the relay reads.
set -eu
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "service test: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (scripts/setup.sh installs systemd)"

prefix="$tmp/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
unit="$prefix/lib/systemd/system/orvela-relay.service"
users="$prefix/lib/sysusers.d/orvela-relay.conf"
sample="$prefix/share/doc/orvela/examples/relay.toml"
for f in "$unit" "$users" "$sample"; do [ -f "$f" ] || fail "missing $f"; done

# Verified as installed, but with the program where this installation put it (the unit names
# /usr/bin, where the package puts it) and the manual page its Documentation names.
grep -qx 'ExecStart=/usr/bin/orvela relay --config /etc/orvela/relay.toml' "$unit" ||
  fail "the unit does not run the relay on /etc/orvela/relay.toml"
sed "s|/usr/bin/orvela|$prefix/bin/orvela|" "$unit" >"$tmp/orvela-relay.service"
MANPATH="$prefix/share/man" systemd-analyze verify "$tmp/orvela-relay.service" >"$tmp/verify" 2>&1 ||
  fail "systemd-analyze verify failed: $(cat "$tmp/verify")"
[ ! -s "$tmp/verify" ] || fail "systemd-analyze verify: $(cat "$tmp/verify")"

# Its own unprivileged user, made by the sysusers entry; enabled only by the administrator.
user=$(sed -n 's/^User=//p' "$unit")
[ -n "$user" ] && [ "$user" != root ] || fail "the unit runs as '${user:-root}'"
grep -q "^u $user " "$users" || fail "no sysusers entry for $user"
grep -qx 'WantedBy=multi-user.target' "$unit" || fail "the unit cannot be enabled"
[ ! -e "$prefix/../etc" ] || fail "the installation enables something under etc/"

# The sample is read whole: what stops it is the password it names, which is not set here.
unset GATE_PW
status=0
timeout 20 "$prefix/bin/orvela" relay --config "$sample" >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] && grep -q "GATE_PW is not set" "$tmp/err" ||
  fail "the sample configuration (status $status): $(cat "$tmp/err")"
echo "service test passed"
