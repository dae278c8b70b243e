#!/usr/bin/env bash
# Mutation runs of the test suite: see tools/mutate.py --help. Examples:
#   bash tools/mutate.sh --list tools/mutants.txt
#   bash tools/mutate.sh src/coding/trellis.cpp 'id == 0 && !kIntra' 'id == 0' --label coding
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/mutate.py" "$@"
