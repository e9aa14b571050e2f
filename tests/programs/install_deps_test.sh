#!/usr/bin/env bash
# tools/install-deps on systems it is told of by an os-release file of our own: on Debian and
# Ubuntu it installs only what dpkg-query does not list (apt-get, dpkg-query and sudo here are
# stand-ins that record what they are asked), and runs apt-get update only then; on Fedora,
# macOS (no os-release, uname says Darwin) and others it installs nothing, prints that system's
# package names and fails.
#
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
script=$1/tools/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The stand-ins: dpkg-query lists every package as installed but those in $FAKE_MISSING,
# apt-get writes its arguments to $work/apt-get.log, sudo runs what it is given.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
case " $FAKE_MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$work/apt-get.log"
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\necho Darwin\n' >"$work/mac-uname"
chmod +x "$work/bin/"* "$work/mac-uname"

printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nID=debian\n' >"$work/debian"
printf 'PRETTY_NAME="Ubuntu 24.04 LTS"\nID=ubuntu\nID_LIKE=debian\n' >"$work/ubuntu"
printf 'NAME="Fedora Linux"\nID=fedora\nPRETTY_NAME="Fedora Linux 40"\n' >"$work/fedora"
printf 'ID=arch\n' >"$work/arch"

# run OS_RELEASE PURPOSE [MISSING]: sets status and output (standard output and error).
run() {
  rm -f "$work/apt-get.log"
  status=0
  output=$(FAKE_MISSING=${3:-} ZEL_OS_RELEASE=$1 PATH="$work/bin:$PATH" "$script" "$2" 2>&1) ||
    status=$?
}
# expect_line PREFIX WORD...: the output's line starting with PREFIX holds every WORD.
expect_line() {
  local prefix=$1 line
  shift
  line=$(grep -m 1 -F -- "$prefix" <<<"$output") || { fail "no line '$prefix' in: $output"; return; }
  for word; do
    [[ " $line " == *" $word "* ]] || fail "'$word' not in: $line"
  done
}

# Debian and Ubuntu: only the missing packages installed, after one apt-get update.
run "$work/debian" build
((status == 0)) || fail "debian build, nothing missing: status $status"
[[ $output == *"nothing missing for build"* ]] || fail "debian build, nothing missing: $output"
[[ ! -e $work/apt-get.log ]] || fail "apt-get run with nothing missing: $(cat "$work/apt-get.log")"
run "$work/ubuntu" test "libhwy-dev chromium"
((status == 0)) || fail "ubuntu test, two missing: status $status: $output"
[[ $(cat "$work/apt-get.log" 2>/dev/null) == $'update\ninstall -y libhwy-dev chromium' ]] ||
  fail "ubuntu test, two missing: apt-get was asked: $(cat "$work/apt-get.log" 2>/dev/null)"

# Elsewhere: that system's names printed, nothing installed, status 1. Packages with no
# equivalent there ("-") are left out.
run "$work/fedora" test
((status == 1)) || fail "fedora test: status $status"
expect_line "sudo dnf install" gcc-c++ highway-devel cli11-devel compiler-rt libasan chromium
[[ $(grep -F "sudo dnf install" <<<"$output") != *" - "* ]] || fail "fedora: a '-' printed"
[[ $output != *libhwy-dev* ]] || fail "fedora: a Debian name printed: $output"
[[ $output == *"Fedora Linux 40"* ]] || fail "fedora: the system not named: $output"

cp "$work/mac-uname" "$work/bin/uname"
run "$work/no-such-file" build
((status == 1)) || fail "macOS build: status $status"
expect_line "brew install" cmake ninja highway libsndfile
[[ $output != *"--cask"* ]] || fail "macOS build: a cask printed: $output"
run "$work/no-such-file" test
expect_line "brew install --cask" chromium
rm "$work/bin/uname"

run "$work/arch" windows
((status == 1)) || fail "arch windows: status $status"
expect_line "Debian packages:" g++-mingw-w64-x86-64-posix wine64 dpkg-dev
[[ ! -e $work/apt-get.log ]] || fail "apt-get run on arch"

run "$work/debian" deploy
((status == 2)) || fail "an unknown purpose: status $status"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "install-deps: every case passed"
