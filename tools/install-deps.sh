#!/usr/bin/env bash
# Installs the Debian packages that building and testing RISKFIT need, when missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libbenchmark-dev tmux)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
