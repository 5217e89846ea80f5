#!/usr/bin/env bash
# The installation as a user gets it: `cmake --install` into a temporary prefix, where the
# installed program finds its data and takes a snapshot from the simulator; the manual page
# renders without warnings; the Debian package builds and declares the runtime libraries.
set -eu
build=$(cd "$1" && pwd)
sanitized=${2:-}
tmp=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }
unset ORVELA_PROGRAM_DIR
export ORVELA_HOME="$tmp/home" ORVELA_CREDENTIALS=file

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/orvela share/orvela/Rec.bmp share/orvela/RecR.bmp share/applications/orvela.desktop \
         share/icons/hicolor/scalable/apps/orvela.svg share/man/man1/orvela.1.gz \
         share/doc/orvela/copyright share/doc/orvela/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done

"$prefix/bin/orvela" --help >"$tmp/help" || fail "--help failed"
grep -qF "camera definitions): $prefix/share/orvela" "$tmp/help" || fail "data not found: $(tail -1 "$tmp/help")"

"$prefix/bin/orvela" sim --vs 0 >"$tmp/sim" 2>&1 &
sim=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$tmp/sim" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the simulator did not start"
timeout 60 "$prefix/bin/orvela" snapshot --host 127.0.0.1 --port "$port" --count 1 --out "$tmp/shots" \
  >"$tmp/shot" || fail "snapshot failed"
[ -s "$(head -1 "$tmp/shot")" ] || fail "no snapshot file"

MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/orvela.1.gz" >"$tmp/man" 2>"$tmp/manerr" || fail "man failed"
[ ! -s "$tmp/manerr" ] || fail "manual page warnings: $(cat "$tmp/manerr")"
grep -q "snapshot" "$tmp/man" || fail "manual page without its commands"

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libfreetype6 libpng16-16 libsecret-1-0 libglib2.0-0 libxvidcore4 libyuv0 libavcodec59 libavutil57; do
  case ", $depends," in *", $lib"[\ ,]*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
# Every library package dpkg-shlibdeps finds for the program is declared.
if [ -z "$sanitized" ] && command -v dpkg-shlibdeps >/dev/null; then
  mkdir -p "$tmp/shl/debian"
  printf 'Source: orvela\n\nPackage: orvela\nArchitecture: any\n' >"$tmp/shl/debian/control"
  found=$(cd "$tmp/shl" && dpkg-shlibdeps -O -e "$prefix/bin/orvela" 2>/dev/null | sed 's/^shlibs:Depends=//')
  [ -n "$found" ] || fail "dpkg-shlibdeps found nothing"
  for lib in $(tr ',' '\n' <<<"$found" | sed 's/^ *//; s/ .*//'); do
    case ", $depends," in *", $lib"[\ ,]*) ;; *) fail "Depends lacks $lib, which the program links" ;; esac
  done
fi
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/orvela ./usr/share/orvela/Rec.bmp ./usr/share/man/man1/orvela.1.gz ./usr/share/applications/orvela.desktop; do
  grep -qF " $f" <<<"$contents" || fail "package lacks $f"
done
echo "install test passed"
