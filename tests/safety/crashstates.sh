#!/usr/bin/env bash
# A long run of the power-cut test at the level of the system calls: many more folders sampled at each cut point
# of a change (CAP), many more of their recoveries cut (SECOND per cut point; -1 for all), more folders at each
# cut point of those (SECOND_CAP), and more of those recoveries cut a third time (THIRD per recovery). Extra
# arguments go to the harness (for example `--case first-roll --seed 7`); see `python3 tests/safety/crashstates.py
# --help`.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target crashstate_driver >/dev/null
exec python3 tests/safety/crashstates.py --driver "$build/crashstate_driver" \
  --cap "${CAP:-400}" --second "${SECOND:-16}" --second-cap "${SECOND_CAP:-48}" --third "${THIRD:-4}" "$@"
