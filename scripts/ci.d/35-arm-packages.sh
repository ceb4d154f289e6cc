#!/usr/bin/env bash
# ARM packages checked against the amd64 build byte for byte.  Builds the
# Debian packages for amd64, arm64 and armhf for this machine's Debian
# release (scripts/package.sh ARCH RELEASE, into build-deb-RELEASE-ARCH/,
# whose libraries multiarch puts here for qemu-user to load), checks
# each package's fields, file list, modes and binaries, then runs the
# packaged filters (the ARM ones under qemu-user with the libraries that
# multiarch installed) on the same corpus and requires the same standard
# output, standard error and exit status as the amd64 one for every case.
# The packaged preview tools likewise list and draw the sample streams.
#
# The corpus: every filter run of the filter, hardening and preview test
# suites on plain standard streams (recorded through the test harness with
# WJ_RECORD_RUNS, with the results the tests saw, which the packaged amd64
# filter must reproduce), and what write_corpus adds: the geometry tables'
# rows, every choice of the shipped PPDs on the sample receipt, and the
# shipped page sizes on lines wider than the printer.
#
#   bash scripts/ci.d/35-arm-packages.sh
#   WJ_CROSS_FAULT=arm64 bash scripts/ci.d/35-arm-packages.sh
#       flips one byte of one arm64 (or armhf) result before comparing, to
#       see the comparison fail
#
# JOBS sets the parallelism (default: every core).  Results stay in
# build-ci-arm/ for a look after a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."

started=$(date +%s)
WORK=build-ci-arm
HOST_BUILD=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
export JOBS
fail() { echo "35-arm-packages: $*" >&2; exit 1; }
section() { echo "--- $* ($(($(date +%s) - started)) s)"; }

bash scripts/install-deps.sh cross package
. scripts/lib/release-root.sh
. scripts/lib/deb-checks.sh
release=$(HostRelease)

declare -A qemu=([amd64]="" [arm64]="qemu-aarch64 -L /" [armhf]="qemu-arm -L /")
declare -A machine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM)
declare -A loader=([amd64]=/lib64/ld-linux-x86-64.so.2 [arm64]=/lib/ld-linux-aarch64.so.1
                   [armhf]=/lib/ld-linux-armhf.so.3)
arches=(amd64 arm64 armhf)
filter=usr/lib/cups/filter/rastertowj5300pos
viewer=usr/bin/wj5300pos-view

rm -rf "$WORK"
mkdir -p "$WORK"

section packages
for arch in "${arches[@]}"; do
  bash scripts/package.sh "$arch" "$release" > "$WORK/package-$arch.log" 2>&1 || { cat "$WORK/package-$arch.log"; fail "package.sh $arch $release failed"; }
  grep '^package: \|^  ' "$WORK/package-$arch.log"
done

section package checks
# "mode owner path" of every entry, one a line.
listing() { dpkg-deb -c "$1" | awk '{print $1, $2, $6}'; }

declare -A deb_of
for arch in "${arches[@]}"; do
  for deb in build-deb-"$release-$arch"/*.deb; do
    [ -e "$deb" ] || fail "no package in build-deb-$release-$arch"
    name=$(dpkg-deb -f "$deb" Package)
    deb_of[$arch/$name]=$deb
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: Architecture is $(dpkg-deb -f "$deb" Architecture)"
    root=$WORK/root-$arch/$name
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    if listing "$deb" | awk '$2 != "root/root"' | grep .; then fail "$deb: files not root's"; fi
    # Every ELF file is for this architecture and stripped; programs ask
    # for this architecture's loader.
    while IFS= read -r -d '' file; do
      [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
      header=$(LC_ALL=C readelf -h "$file")
      grep -q "Machine: *${machine[$arch]}\$" <<<"$header" || fail "$file is not for $arch: $(grep Machine <<<"$header")"
      if grep -Eq 'Type: *(EXEC|DYN \(Position-Independent)' <<<"$header"; then
        LC_ALL=C readelf -l "$file" | grep -q "interpreter: ${loader[$arch]}]" || fail "$file does not ask for ${loader[$arch]}"
      fi
      if LC_ALL=C readelf -S "$file" | grep -q '\.symtab'; then fail "$file is not stripped"; fi
      if [ "$arch" = armhf ]; then
        grep -q 'hard-float ABI' <<<"$header" || fail "$file is not hard-float"
      fi
    done < <(find "$root" -type f -print0)
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -qx libc6 <(DependsNames "$depends") || fail "$deb does not depend on libc6: $depends"
    # The same package as amd64's: fields, file list, modes, dependencies.
    if [ "$arch" != amd64 ]; then
      ref=${deb_of[amd64/$name]:-}
      [ -n "$ref" ] || fail "$name is built for $arch but not for amd64"
      for field in Version Section Priority Maintainer Description Recommends Enhances; do
        [ "$(dpkg-deb -f "$deb" "$field")" = "$(dpkg-deb -f "$ref" "$field")" ] || fail "$deb: $field differs from amd64's"
      done
      diff <(listing "$ref") <(listing "$deb") || fail "$deb: file list or modes differ from amd64's"
      # The same maintainer scripts; control and md5sums differ by nature.
      rm -rf "$WORK/control"
      mkdir -p "$WORK/control"
      dpkg-deb -e "$ref" "$WORK/control/amd64"
      dpkg-deb -e "$deb" "$WORK/control/$arch"
      diff -r --exclude=control --exclude=md5sums "$WORK/control/amd64" "$WORK/control/$arch" \
        || fail "$deb: maintainer scripts differ from amd64's"
      diff <(cd "$WORK/control/amd64" && ls -l | awk '{print $1, $NF}') <(cd "$WORK/control/$arch" && ls -l | awk '{print $1, $NF}') \
        || fail "$deb: control members or their modes differ from amd64's"
      diff <(DependsNames "$(dpkg-deb -f "$ref" Depends)") <(DependsNames "$depends") \
        || fail "$deb: Depends names other packages than amd64's"
    fi
    echo "$arch: $(basename "$deb"): $(listing "$deb" | wc -l) entries, ELF files for ${machine[$arch]}${ref:+, matching amd64}"
    ref=
  done
  driver=${deb_of[$arch/printer-driver-wj5300pos]:-}
  [ -n "$driver" ] || fail "no printer-driver-wj5300pos package for $arch"
  contents=$(listing "$driver")
  if awk '{print $3}' <<<"$contents" | grep -Ev '^\./usr(/|$)'; then fail "$driver: files outside /usr"; fi
  grep -qx -- "-rwxr-xr-x root/root ./$filter" <<<"$contents" || fail "$driver lacks /$filter as root's 0755"
  grep -qx -- "-rwxr-xr-x root/root ./$viewer" <<<"$contents" || fail "$driver lacks /$viewer as root's 0755"
  grep -qx -- "-rw-r--r-- root/root ./usr/share/ppd/wj5300pos/wj5300pos.ppd" <<<"$contents" || fail "$driver lacks the PPD as 0644"
  # The library packages by the names of this release (libcups2 on Debian
  # 12, libcups2t64 on 13, and so on): whichever holds the library here.
  libcups=$(LibraryPackage libcups.so.2 "$arch") && libpng=$(LibraryPackage libpng16.so.16 "$arch") || fail "$arch libraries missing"
  for need in "$libcups" libstdc++6 "$libpng" ghostscript cups-filters; do
    grep -qx -- "$need" <(DependsNames "$(dpkg-deb -f "$driver" Depends)") || fail "$driver does not depend on $need"
  done
  echo "$arch: $(basename "$driver"): the filter, the preview tool and the PPDs, their modes and dependencies"
done

section corpus
cmake -S . -B "$HOST_BUILD" >/dev/null
cmake --build "$HOST_BUILD" -j"$JOBS" --target filter_tests hardening_tests preview_tests write_corpus >/dev/null
corpus=$WORK/corpus
for suite in filter/filter_tests hardening/hardening_tests preview/preview_tests; do
  WJ_RECORD_RUNS=$PWD/$corpus "$HOST_BUILD/tests/$suite" > "$WORK/record.log" 2>&1 \
    || { tail -40 "$WORK/record.log"; fail "$suite failed while recording its runs"; }
done
recorded=$(find "$corpus" -mindepth 1 -maxdepth 1 -type d | wc -l)
"$HOST_BUILD/tests/corpus/write_corpus" "$corpus"
cases=$(find "$corpus" -mindepth 1 -maxdepth 1 -type d | wc -l)
echo "corpus: $cases cases, $recorded of them recorded from the test suites"
[ "$recorded" -ge 100 ] && [ "$cases" -ge 500 ] || fail "the corpus is too small"

section runs
results=$WORK/results
for arch in "${arches[@]}"; do
  begun=$(date +%s)
  # shellcheck disable=SC2086 # the emulator and its arguments
  bash scripts/run-corpus.sh "$corpus" "$WORK/root-$arch/printer-driver-wj5300pos/$filter" "$results/$arch" ${qemu[$arch]}
  echo "$arch: $cases runs in $(($(date +%s) - begun)) s"
done

if [ -n "${WJ_CROSS_FAULT:-}" ]; then
  case $WJ_CROSS_FAULT in arm64 | armhf) ;; *) fail "WJ_CROSS_FAULT is arm64 or armhf" ;; esac
  victim=$(cd "$results/$WJ_CROSS_FAULT" && find . -name out -size +0 | sort | sed -n 1p)
  [ -n "$victim" ] || fail "WJ_CROSS_FAULT: no $WJ_CROSS_FAULT result to spoil"
  file=$results/$WJ_CROSS_FAULT/$victim
  at=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$at" -N 1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0x01)))" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
  echo "WJ_CROSS_FAULT: flipped bit 0 of byte $at of $WJ_CROSS_FAULT's $victim"
fi

# Compares every file of every case folder under a reference with the same
# file under another, byte for byte; on any difference shows the first ones
# and fails.
compare() { # reference, other, what the other is, name of the reference
  local ref=$1 other=$2 what=$3 against=$4 differences=0 dir name file
  # Cases that only the other has are not compared.
  local found
  found=$(diff -rq "$ref" "$other" 2>&1 | grep -v "^Only in $other" || true)
  [ -n "$found" ] || return 0
  for dir in "$ref"/*/; do
    name=$(basename "$dir")
    for file in "$dir"*; do
      file=$(basename "$file")
      cmp -s "$ref/$name/$file" "$other/$name/$file" && continue
      differences=$((differences + 1))
      if [ "$differences" -le 10 ]; then
        echo "$what: case $name ($(paste -sd ';' "$corpus/$name/label" 2>/dev/null || echo "$name")): $file differs from $against:" >&2
        cmp "$ref/$name/$file" "$other/$name/$file" >&2 || true
      fi
    done
  done
  fail "$what: $differences results differ from $against"
}

# The packaged amd64 filter does what the tested build did.
expected=$WORK/expected
for dir in "$corpus"/*/; do
  [ -e "$dir/expected-status" ] || continue
  name=$(basename "$dir")
  mkdir -p "$expected/$name"
  for stream in out err status; do cp "$dir/expected-$stream" "$expected/$name/$stream"; done
done
compare "$expected" "$results/amd64" "amd64 package" "the test run's"
echo "amd64: the packaged filter reproduces the $recorded recorded runs of the test suites"

for arch in arm64 armhf; do
  compare "$results/amd64" "$results/$arch" "$arch filter" amd64
  echo "$arch: stdout, stderr and exit status of all $cases cases equal amd64's"
done

section preview tool
# The sample receipt's streams as amd64's filter wrote them, and one cut
# short inside a band.
streams=$WORK/streams
mkdir -p "$streams"
while read -r label; do
  name=$(basename "$(dirname "$label")")
  cp "$results/amd64/$name/out" "$streams/$name"
done < <(grep -rl --include=label ': sample receipt' "$corpus")
sample=$(grep -rlx --include=label 'wj5300pos.ppd: sample receipt, defaults' "$corpus" | sed -n 1p)
[ -n "$sample" ] || fail "no sample receipt case in the corpus"
sample_out=$results/amd64/$(basename "$(dirname "$sample")")/out
head -c $(($(stat -c %s "$sample_out") - 100)) "$sample_out" > "$streams/cut-short"
view_stream() { # viewer, results folder, stream, emulator and its arguments...
  local view=$1 out=$2/$(basename "$3") stream=$3 status=0
  shift 3
  mkdir -p "$out"
  "$@" "$view" --list --png "$out/png" "$stream" > "$out/list" 2> "$out/err" || status=$?
  echo "$status" > "$out/status"
}
export -f view_stream
for arch in "${arches[@]}"; do
  # shellcheck disable=SC2086 # the emulator and its arguments
  find "$streams" -type f -print0 | xargs -0 -r -P "$JOBS" -I{} bash -c 'view_stream "$@"' view_stream \
    "$WORK/root-$arch/printer-driver-wj5300pos/$viewer" "$WORK/views/$arch" {} ${qemu[$arch]}
done
[ "$(cat "$WORK/views/amd64/cut-short/status")" = 1 ] || fail "the preview tool took the cut-short stream"
for arch in arm64 armhf; do
  compare "$WORK/views/amd64" "$WORK/views/$arch" "$arch preview tool" amd64
  echo "$arch: listings, pictures and exit status of the preview tool on $(ls "$streams" | wc -l) streams equal amd64's"
done

# The printer application's package: the program starts with its own
# architecture's PAPPL and says the same.  Only subcommands that start no
# server.
app=usr/bin/wj5300pos-printer-app
if [ -n "${deb_of[amd64/wj5300pos-printer-app]:-}" ]; then
  section printer application
  for arch in "${arches[@]}"; do
    out=$WORK/app/$arch
    mkdir -p "$out" "$WORK/app-home"
    for command in --version --help drivers; do
      status=0
      # shellcheck disable=SC2086 # the emulator and its arguments
      env -i PATH=/usr/bin:/bin LC_ALL=C HOME="$PWD/$WORK/app-home" timeout 60 ${qemu[$arch]:+${qemu[$arch]} -0 wj5300pos-printer-app} \
        "$WORK/root-$arch/wj5300pos-printer-app/$app" $command > "$out/$command.out" 2> "$out/$command.err" || status=$?
      echo "$status" > "$out/$command.status"
    done
  done
  [ "$(cat "$WORK/app/amd64/drivers.status")" = 0 ] && grep -q wj5300pos_80mm "$WORK/app/amd64/drivers.out" \
    || fail "the packaged printer application lists no drivers"
  for arch in arm64 armhf; do
    diff -r "$WORK/app/amd64" "$WORK/app/$arch" || fail "$arch printer application differs from amd64's"
    echo "$arch: the printer application's --version, --help and drivers equal amd64's"
  done
fi

echo "--- ARM packages passed in $(($(date +%s) - started)) s"
