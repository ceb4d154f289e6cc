# shellcheck shell=bash
# Sourced by the package stages (scripts/ci.d/20, 25, 35, 37): checks of a
# built Debian package that more than one stage makes.  Each prints what
# is wrong on standard error and returns 1.

# Package names of a Depends field, one a line, without versions,
# architecture qualifiers or the order of alternatives.
DependsNames() { # field
  tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/:any//; s/ //g' | sed '/^$/d' | sort -u
}

# The package that holds a shared library for an architecture on this
# machine: what dpkg-shlibdeps names in Depends.  The release decides it:
# libcups.so.2 is libcups2's on Debian 12 and libcups2t64's on Debian 13.
LibraryPackage() { # soname, arch
  local found
  found=$(dpkg-query -S "/*/$1" 2>/dev/null | grep -E "^[^ ,]+:$2: " | sed -n '1s/:.*//p')
  [ -n "$found" ] || { echo "no $2 package holds $1 here" >&2; return 1; }
  echo "$found"
}

# The functions of libcups and PAPPL that the printer application defines
# in its own executable to mend PAPPL 1.3.1: PAPPL and libcups reach them
# only through the executable's dynamic symbol table, so a hook that is not
# exported there is silently not called.
APP_HOOKED_SYMBOLS="ippRead ippWrite cupsRasterReadHeader2 papplClientGetForm"
CheckExportedHooks() { # executable
  local exported symbol missing=()
  exported=$(LC_ALL=C readelf --dyn-syms --wide "$1" | awk '$7 != "UND" && $5 == "GLOBAL" && $4 == "FUNC" {print $8}' | sed 's/@.*//')
  for symbol in $APP_HOOKED_SYMBOLS; do
    grep -qx "$symbol" <<<"$exported" || missing+=("$symbol")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$1 does not export ${missing[*]} (defined functions of its dynamic symbol table)" >&2
    return 1
  fi
}

# lintian on packages, in the lintian of the release they were built for
# (the caller runs it there): no errors; warnings are shown.
LintianNoErrors() { # deb...
  local deb report result status=0
  for deb in "$@"; do
    # Status 1: a tag at --fail-on's level; 2: lintian itself failed.
    result=0
    report=$(lintian --allow-root --fail-on error "$deb" 2>&1) || result=$?
    [ -z "$report" ] || sed 's/^/  /' <<<"$report"
    case $result in
      0) echo "lintian: $(basename "$deb"): no errors" ;;
      1) echo "lintian finds errors in $deb" >&2; status=1 ;;
      *) echo "lintian failed on $deb (status $result)" >&2; status=1 ;;
    esac
  done
  return "$status"
}

# Whether apt could install each package here, with what this machine's
# sources offer: `apt-get install -s ./PACKAGE`, one package at a time, a
# few at once (each takes seconds of one core: apt rebuilds its cache with
# the package in it).  Prints one line a package and apt's reasons for any
# that cannot be installed; returns 1 if any cannot.  A package named with
# a leading "!" must NOT be installable.
AptCanInstall() { # [!]deb...
  local dir deb name status=0
  dir=$(mktemp -d)
  # shellcheck disable=SC2016 # expanded by the inner shell
  for deb in "$@"; do echo "$deb"; done | xargs -d '\n' -P "${JOBS:-$(nproc)}" -I{} bash -c '
    path=${1#!} out=$2/$(basename "${1#!}")
    case $path in /*) ;; *) path=./$path ;; esac # apt takes a path, not a name
    if LC_ALL=C apt-get install -s "$path" >"$out.log" 2>&1; then echo 0 >"$out.status"; else echo 1 >"$out.status"; fi' \
    sh {} "$dir"
  for deb in "$@"; do
    name=$dir/$(basename "${deb#!}")
    if [ "$(cat "$name.status")" = 0 ]; then
      if [ "${deb:0:1}" = '!' ]; then
        echo "installable, but must not be: ${deb#!}" >&2
        status=1
      else
        echo "installable: $deb ($(grep -c '^Inst ' "$name.log") packages with it)"
      fi
    elif [ "${deb:0:1}" = '!' ]; then
      # For want of a dependency, not because apt could not run.
      if grep -q 'Depends: .* but it is not installable' "$name.log"; then
        echo "not installable, as meant: ${deb#!} ($(grep -m1 'Depends:' "$name.log" | sed 's/^ *//'))"
      else
        sed 's/^/  /' "$name.log"
        echo "apt failed on ${deb#!} for another reason than a dependency" >&2
        status=1
      fi
    else
      sed 's/^/  /' "$name.log"
      echo "NOT installable: $deb" >&2
      status=1
    fi
  done
  rm -rf "$dir"
  return "$status"
}
