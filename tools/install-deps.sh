#!/usr/bin/env bash
# Installs the Debian packages that building and testing RISKFIT need, when missing.
set -euo pipefail
# clang: libFuzzer (tools/run-fuzz.sh); python3: the monkey test's keys; dpkg-dev:
# dpkg-shlibdeps for the Debian package's dependencies; man-db: man and groff for the manual
# page's test.
packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libbenchmark-dev tmux clang python3 dpkg-dev man-db)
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
