#!/usr/bin/env bash
# Runs ppd/make-ppds.sh into a scratch folder and compares every PPD it
# writes with the committed one.
set -euo pipefail
ppd_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bash "$ppd_dir/make-ppds.sh" "$scratch"
status=0
for generated in "$scratch"/*.ppd; do
  name=$(basename "$generated")
  if ! diff -u "$ppd_dir/$name" "$generated"; then
    echo "ppd/$name is not what ppd/make-ppds.sh writes: run bash ppd/make-ppds.sh and commit" >&2
    status=1
  fi
done
committed=$(cd "$ppd_dir" && ls *.ppd | sort)
written=$(cd "$scratch" && ls *.ppd | sort)
[ "$committed" = "$written" ] || { echo "ppd/ has $committed, make-ppds.sh writes $written" >&2; status=1; }
exit $status
