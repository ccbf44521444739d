#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it.
source "$(dirname "$0")/scripts/common.sh"
velmora_install_deps
velmora_build_program
exec "$BUILD_DIR/bin/Velmora" "$@"
