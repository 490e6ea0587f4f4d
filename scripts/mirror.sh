#!/usr/bin/env bash
# Prints the Debian mirror that this machine's apt already uses, for
# mmdebstrap; fails where apt knows none.
set -euo pipefail
. /etc/os-release
mirror=$(apt-cache policy | awk -v suite="$VERSION_CODENAME/main" '$3 == suite { print $2; exit }')
[ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt sources" >&2; exit 1; }
echo "$mirror"
