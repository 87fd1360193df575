# Sourced by the scripts: installs Debian packages that are missing.
#
# Whatever the machine installed before, and in whatever order the scripts
# run: a name without an architecture is installed for the machine's own
# (`pkg:amd64`), so that a foreign architecture added for cross builds can
# never provide a native command; names with one (`libncurses-dev:armhf`)
# are taken as given. Wine's 32-bit loader of an architecture this machine
# cannot run natively (wine32:armhf, which apt would pick to satisfy wine64's
# recommendation once armhf is enabled) takes over the `wine` launcher; it is
# never installed, and removed when present.
_sudo() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

_unrunnable_wine32() {
    local arch
    for arch in $(dpkg --print-foreign-architectures); do
        case "$(dpkg --print-architecture):$arch" in
            amd64:i386 | arm64:armhf) ;;   # runs natively: a working 32-bit loader
            *) echo "wine32:$arch" ;;
        esac
    done
}

install_packages() {
    local native missing=() forbidden=() present=() package
    native=$(dpkg --print-architecture)
    for package in "$@"; do
        case "$package" in *:*) ;; *) package="$package:$native" ;; esac
        _installed "$package" || missing+=("$package")
    done
    for package in $(_unrunnable_wine32); do
        forbidden+=("$package-")
        _installed "$package" && present+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && [ ${#present[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}${present:+; removing: ${present[*]}}" >&2
    _sudo apt-get update -qq
    # The forbidden packages ride along with a trailing '-': apt removes them
    # if present and never picks them to satisfy a dependency.
    DEBIAN_FRONTEND=noninteractive _sudo apt-get install -y -qq "${missing[@]}" "${forbidden[@]}" >&2
}

# True when the package (pkg:arch; an Architecture: all package counts as the
# native one) is installed.
_installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) ||
        status=$(dpkg-query -W -f='${Status}' "${1%%:*}:all" 2>/dev/null) || return 1
    [ "$status" = "install ok installed" ]
}

# Lets Debian install another architecture's libraries (multiarch), e.g. armhf.
add_architecture() {
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    _sudo dpkg --add-architecture "$1"
}
