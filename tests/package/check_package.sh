#!/usr/bin/env bash
# The Debian package, checked as the distribution would check it and as a
# user meets it. scripts/package builds it for a local camera server
# (picture_server.py on a free port of 127.0.0.1, one known picture for
# every camera), twice, in two folders: the two must be the same, byte for
# byte. desktop-file-validate, appstreamcli and lintian check what it holds.
# Then it is installed for real with `apt-get install` of the file: exactly
# the expected files in place; the installed program's window up with its
# start page read from the installed help folder, a camera chosen through
# its menus and its picture seen (run_installed.sh); nothing left after a
# purge. Installing needs root (CI runs as root on its own machine).
# Usage: check_package.sh CHECKOUT
# VSU_PACKAGE_SCREENSHOT: where to keep a picture of the screen with the
# installed program showing the camera.
set -euo pipefail
root="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The camera server: a 2×2 grid of plain 96×72 blocks, in whole 8×8 blocks
# of a JPEG without chroma subsampling, so that a decoder shows it exactly.
/usr/bin/convert -size 96x72 xc:'#D02090' xc:'#20A040' +append \
    \( -size 96x72 xc:'#E0A010' xc:'#2050D0' +append \) -append \
    -sampling-factor 1x1 -quality 100 "$work/picture.jpg"
python3 "$here/picture_server.py" "$work/picture.jpg" "$work/port" "$work/requests" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the camera server did not start"
image_server="http://127.0.0.1:$(cat "$work/port")"

echo "== scripts/package for $image_server, twice"
VSU_IMAGE_SERVER="$image_server" "$root/scripts/package" > "$work/package.log" 2>&1 \
    || { cat "$work/package.log"; fail "scripts/package failed"; }
deb=$(ls "$root"/build/package/vistaurbe_*.deb)
again="$root/build/package-again"
VSU_IMAGE_SERVER="$image_server" VSU_PACKAGE_BUILD_DIR="$again" "$root/scripts/package" > "$work/package.log" 2>&1 \
    || { cat "$work/package.log"; fail "scripts/package failed in $again"; }
if ! cmp -s "$deb" "$again/$(basename "$deb")"; then
    sha256sum "$deb" "$again/$(basename "$deb")" >&2
    dpkg-deb -R "$deb" "$work/first"
    dpkg-deb -R "$again/$(basename "$deb")" "$work/second"
    diff -r "$work/first" "$work/second" >&2 || true
    fail "two builds of the same checkout differ"
fi
echo "two builds in two folders: the same, $(sha256sum < "$deb" | cut -c1-16)…"

expected=(
    "/usr/bin/vistaurbe"
    "/usr/lib/vistaurbe/vistaurbe-proxy"
    "/usr/share/VsU 1.0 - Ayuda/Ayuda.htm"
    "/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"
    "/usr/share/applications/example.quindel.Vistaurbe.desktop"
    "/usr/share/doc/vistaurbe/changelog.gz"
    "/usr/share/doc/vistaurbe/copyright"
    "/usr/share/icons/hicolor/16x16/apps/example.quindel.Vistaurbe.png"
    "/usr/share/icons/hicolor/32x32/apps/example.quindel.Vistaurbe.png"
    "/usr/share/icons/hicolor/scalable/apps/example.quindel.Vistaurbe.svg"
    "/usr/share/man/man1/vistaurbe.1.gz"
    "/usr/share/metainfo/example.quindel.Vistaurbe.metainfo.xml"
)

echo "== package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q "libproxy1-plugin-webkit" <<<"$recommends" || fail "the proxy-script runner is not recommended"
grep -q "qt6-wayland" <<<"$recommends" || fail "Qt's Wayland platform plugin is not recommended"
changelog_date=$(date -u -d "@$(dpkg-parsechangelog -l "$root/packaging/changelog" -STimestamp)" '+%Y-%m-%d %H:%M')
dates=$(TZ=UTC dpkg-deb -c "$deb" | awk '{print $4, $5}' | sort -u)
[ "$dates" = "$changelog_date" ] || fail "files dated $(tr '\n' ' ' <<<"$dates")and not only as the changelog's last entry ($changelog_date)"
dpkg-deb -x "$deb" "$work/root"
echo "== desktop-file-validate"
desktop-file-validate "$work/root/usr/share/applications/example.quindel.Vistaurbe.desktop" \
    || fail "the desktop file does not validate"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.quindel.Vistaurbe.metainfo.xml" \
    || fail "the AppStream metadata does not validate"
echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"

if [ "$(id -u)" -ne 0 ]; then
    echo "== not root: the package is built and checked, not installed"
    exit 0
fi
dpkg -s vistaurbe > /dev/null 2>&1 && fail "vistaurbe is installed already; this test installs and removes it"

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" > "$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "the package does not install"; }
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq vistaurbe > /dev/null 2>&1 || true; cleanup' EXIT
installed=$(dpkg -L vistaurbe | while IFS= read -r path; do [ -f "$path" ] && echo "$path"; done | sort)
[ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "installed files differ: $installed"

echo "== the installed program"
xvfb-run -a -s "-screen 0 1280x1024x24" "$here/run_installed.sh" "$work/trace" "$work/picture.jpg" "$work/requests" \
    "${VSU_PACKAGE_SCREENSHOT:-}" \
    || fail "the installed program did not come up as it should"

echo "== apt-get remove --purge"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq vistaurbe > /dev/null 2>&1 || fail "the package does not remove"
dpkg -s vistaurbe > /dev/null 2>&1 && fail "still known to dpkg after the purge"
for path in "${expected[@]}" "/usr/share/VsU 1.0 - Ayuda" "/usr/share/doc/vistaurbe" "/usr/lib/vistaurbe"; do
    [ -e "$path" ] && fail "left behind: $path"
done
echo "package: checked, installed, run and removed"
