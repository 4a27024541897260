#!/usr/bin/env bash
# install_check.sh BUILD_DIR: installs BUILD_DIR into a scratch DESTDIR (build/install-check) and
# checks that both modules and the SQL scripts are where the configured folders say.
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$1" dest="$PROJECT_ROOT/build/install-check"
cache="$build/CMakeCache.txt"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
under_prefix() { if [[ "$1" == /* ]]; then printf '%s' "$1"; else printf '%s/%s' "$prefix" "$1"; fi; }

rm -rf "$dest"
DESTDIR="$dest" cmake --install "$build"
prefix="$(cached CMAKE_INSTALL_PREFIX)"
udf="$(under_prefix "$(cached KELMAR_UDF_INSTALL_DIR)")"
udr="$(under_prefix "$(cached KELMAR_UDR_INSTALL_DIR)")"
# A share lookup runs the lookup program from the module's own folder.
ls -l "$dest$udf/fb_udf_kelmar.so" "$dest$udf/kelmar_share_lookup" \
    "$dest$udr/libfb_udr_kelmar.so" "$dest$udr/kelmar_share_lookup" \
    "$dest$prefix/share/fb_udf_kelmar/fb_udf_kelmar.sql" "$dest$prefix/share/fb_udf_kelmar/fb_udr_kelmar.sql"
