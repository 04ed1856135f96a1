#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite through CTest (Release, build/), fuzzes each
# libFuzzer target for a short while ($FUZZ_SECONDS each, default 20), then runs the whole suite again
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== ${SECONDS} s: Release build and suite"
bash scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)")

echo "== ${SECONDS} s: fuzzing"
bash fuzz/run.sh "${FUZZ_SECONDS:-20}"

echo "== ${SECONDS} s: Debian package: built, checked, installed, used by an ordinary user, removed"
bash tests/package/run.sh

echo "== ${SECONDS} s: AddressSanitizer and UndefinedBehaviorSanitizer build and suite"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOLSARA_SANITIZE=ON -DBOLSARA_BENCH=OFF \
  >/dev/null
cmake --build build-asan --parallel "$(nproc)"
# Last, so that the output ends with CTest's summary.
(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --parallel "$(nproc)")
