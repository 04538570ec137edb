# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the other scripts: installs the Debian packages that are missing.
# Uses apt-get as root, or through sudo.

ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These packages are missing and sudo is not available: ${missing[*]}" >&2
      echo "Install them as root, then run this again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the programs needs.
BUILD_PACKAGES=(g++ make cmake qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev python3-dev pybind11-dev python3-numpy nlohmann-json3-dev libgsl-dev libfftw3-dev liberfa-dev libcfitsio-dev zlib1g-dev)
# And what the tests, the benchmark, the sanitizer build and the fuzzers need.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libx11-dev clang-14 libclang-rt-14-dev clang-format-14 locales python3-pytest python3-astropy python3-scipy)
# The window's SVG icon (Qt's icon engine plug-in), and the validators of the
# installed files and of the Debian package.
BUILD_PACKAGES+=(libqt6svg6)
TEST_PACKAGES+=(desktop-file-utils appstream man-db dpkg-dev file lintian)
# A PDF the plot program writes, rendered as any reader would (pdftoppm).
TEST_PACKAGES+=(poppler-utils)
# The cluster path of batches and its test.
TEST_PACKAGES+=(python3-distributed)
# pandas: dask.dataframe needs it, and python3-dask only recommends it; the
# tests and docs of DataFrames use it too.
TEST_PACKAGES+=(python3-pandas)

jobs() { nproc 2>/dev/null || echo 2; }
