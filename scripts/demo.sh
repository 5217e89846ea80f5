#!/usr/bin/env bash
# Sets up, builds and runs the demo.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target orvela
exec ./build/bin/orvela demo "$@"
