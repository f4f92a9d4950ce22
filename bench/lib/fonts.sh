# Sourced by the measuring scripts: with VSU_BENCH_FONTS=DIR, the fonts in
# DIR are added to the system's through a private fontconfig file in the
# folder given (nothing is installed system-wide), as a desktop with many
# fonts has them.
vsu_bench_fonts() {
    local work="$1"
    [ -n "${VSU_BENCH_FONTS:-}" ] || return 0
    cat > "$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>$(cd "$VSU_BENCH_FONTS" && pwd)</dir>
  <cachedir>$work/fontcache</cachedir>
</fontconfig>
CONF
    export FONTCONFIG_FILE="$work/fonts.conf"
    fc-cache > /dev/null 2>&1 || true
}
