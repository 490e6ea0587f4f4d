# Sourced by debian13.sh and vm/vm.sh: the Debian 13 (trixie) system that both
# start from, made by mmdebstrap (installed when missing) from the mirror that
# this machine's apt already uses. Makes nothing by itself.
#   make_trixie FOLDER [MMDEBSTRAP_OPTIONS...]   a root in FOLDER, amd64 and
#                                                i386, about a minute

# Fails where apt knows no Debian mirror.
trixie_mirror() {
    local mirror
    mirror=$(. /etc/os-release && apt-cache policy |
        awk -v suite="$VERSION_CODENAME/main" '$3 == suite { print $2; exit }')
    [ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt sources" >&2; return 1; }
    echo "$mirror"
}

make_trixie() {
    local folder=$1 mirror
    shift
    command -v mmdebstrap >/dev/null || {
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
    }
    mirror=$(trixie_mirror)
    echo "making a Debian 13 system in $folder from $mirror"
    mmdebstrap --quiet --mode=root --variant=apt --architectures=amd64,i386 "$@" trixie "$folder" \
        "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main"
}
