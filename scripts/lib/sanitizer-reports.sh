# Sourced by the sanitizer stages.  RunWithReports STAGE BUILD_DIR REPORTS
# runs ctest in BUILD_DIR and then shows every report that a sanitizer left
# in REPORTS (its log_path), so that none can hide behind an expected exit
# status.  Returns 1 when a test failed or any report was written.
RunWithReports() {
  local stage=$1 build=$2 reports=$3 status=0
  (cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=1
  if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
      echo "=== $report"
      cat "$report"
    done
    echo "$stage: sanitizer reports" >&2
    status=1
  fi
  [ "$status" -eq 0 ] && echo "$stage: passed"
  return "$status"
}
