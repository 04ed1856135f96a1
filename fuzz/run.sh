#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (into build-fuzz/, or $FUZZ_BUILD_DIR) and runs each one for the
# given number of seconds (default 20), starting from its seed corpus in fuzz/corpus/<name>/. New inputs go
# to the build folder, never into the repository. Fails if any target finds a crash or a broken property;
# the input that did it is kept as <build>/artifacts/<name>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"

failed=()
for source in fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  name=${name#fuzz_}
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work" "$build/artifacts"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  status=0
  "$build/fuzz_$name" "${options[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  seeds=$(find "fuzz/corpus/$name" -type f | wc -l)
  found=$(find "$work" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} executions in ${seconds} s, clean (corpus: $seeds seeds + $found found)"
  else
    echo "fuzz_$name: FAILED after ${runs:-?} executions (exit $status); log $log:"
    grep -E -A12 'Property broken|ERROR:|runtime error' "$log" | head -40 || tail -40 "$log"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "Fuzzing found faults in: ${failed[*]}"
  exit 1
fi
