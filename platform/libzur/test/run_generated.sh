#!/bin/bash
# run_generated.sh - the generated tests of the dialect translator with a
# larger budget than the suite gives them: generated expressions and
# predicates over every road (RoadEquivalenceTest) and generated arithmetic
# against exact results (arithmetic_oracle.py).
#
# Usage: run_generated.sh [BUILD_DIR] [SEEDS]   (defaults: ./build, 3000)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
seeds=${2:-3000}
ZUR_EXPRESSION_SEEDS=$seeds ZUR_PREDICATE_SEEDS=$seeds \
    "$build/platform/libzur/libzur_road_test" --gtest_filter='RoadEquivalence.EveryGenerated*'
python3 "$here/arithmetic_oracle.py" "$build/platform/libzur/zuradm" --seed "$RANDOM" --count "$seeds"
