# Shared by scripts/run and scripts/test: the Debian packages the program
# needs to build, test and look right, installed when missing.
VSU_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-httpserver-dev qt6-websockets-dev
    libjpeg62-turbo-dev libcurl4-openssl-dev libproxy-dev libxcb1-dev
    libproxy1-plugin-gsettings libproxy1-plugin-kconfig libproxy1-plugin-webkit xdg-utils
    qt6-translations-l10n
    fonts-wine fonts-liberation fonts-dejavu-core
    xvfb xauth x11-utils x11-xserver-utils xdotool desktop-file-utils openbox
    at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0
    dpkg-dev file lintian appstream strace linux-perf iproute2 openssl python3
    locales imagemagick qt6-gtk-platformtheme
    clang libclang-rt-dev libbenchmark-dev
)

# The image server a build is made for, read from VSU_IMAGE_SERVER (the one
# rule of scripts/run and scripts/package): "http://", a host name and an
# optional port, a trailing slash dropped. Sets image_server, and
# provider_caption, the host as the Ayuda menu and the About notice name the
# provider's site. Says what is wrong and fails when it is not such an address.
vsu_read_image_server() {
    image_server="${VSU_IMAGE_SERVER%/}"
    if ! [[ "$image_server" =~ ^http://[A-Za-z0-9.-]+(:[0-9]+)?$ ]]; then
        echo "VSU_IMAGE_SERVER debe ser http:// y un nombre de servidor (por ejemplo http://camaras.example.net), no «$VSU_IMAGE_SERVER»." >&2
        return 2
    fi
    # shellcheck disable=SC2034 # read by the scripts that source this file
    provider_caption="${image_server#http://}"
}

vsu_missing_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]}"
}

vsu_install_packages() {
    local missing
    missing=$(vsu_missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Instalando paquetes: $missing"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "Faltan paquetes ($missing) y no se puede instalar sin ser root." >&2
            return 1
        fi
    fi
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}
