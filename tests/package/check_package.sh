#!/usr/bin/env bash
# Checks the Debian package as the distribution would, then installs it for
# real, runs it, and removes it: desktop-file-validate, appstreamcli and
# lintian on what it holds; `apt-get install` of the file; exactly the
# expected files in place; the installed program's window up with its start
# page read from the installed help folder; nothing left after a purge.
# Installing needs root (CI runs as root on its own machine).
set -euo pipefail
deb="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
dpkg-deb -f "$deb" Recommends | grep -q "libproxy1-plugin-webkit" || fail "the proxy-script runner is not recommended"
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
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq vistaurbe > /dev/null 2>&1 || true; rm -rf "$work"' EXIT
installed=$(dpkg -L vistaurbe | while IFS= read -r path; do [ -f "$path" ] && echo "$path"; done | sort)
[ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "installed files differ: $installed"

echo "== the installed program"
xvfb-run -a -s "-screen 0 1280x1024x24" "$here/run_installed.sh" "$work/trace" \
    || fail "the installed program did not come up as it should"

echo "== apt-get remove --purge"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq vistaurbe > /dev/null 2>&1 || fail "the package does not remove"
dpkg -s vistaurbe > /dev/null 2>&1 && fail "still known to dpkg after the purge"
for path in "${expected[@]}" "/usr/share/VsU 1.0 - Ayuda" "/usr/share/doc/vistaurbe" "/usr/lib/vistaurbe"; do
    [ -e "$path" ] && fail "left behind: $path"
done
echo "package: checked, installed, run and removed"
