#!/usr/bin/env bash
# scripts/setup.sh asks the package database once and installs only what is missing, the
# test tools only with --test; run.sh shows the build's progress and then runs the program.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Stand-ins: dpkg-query answers for the packages named in $INSTALLED ("all": every one),
# apt-get and cmake note how they were called; id makes the script use sudo.
mkdir "$work/tools"
cat >"$work/tools/dpkg-query" <<'END'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$CALLS"
shift 2
for p in "$@"; do
  if [ "$INSTALLED" = all ] || [[ " $INSTALLED " == *" $p "* ]]; then echo "$p ii "; else echo "dpkg-query: no packages found matching $p" >&2; fi
done
END
cat >"$work/tools/apt-get" <<'END'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
END
printf '#!/bin/sh\necho 1000\n' >"$work/tools/id"
printf '#!/bin/sh\nexec "$@"\n' >"$work/tools/sudo"
chmod +x "$work/tools/"*
export PATH="$work/tools:$PATH" CALLS="$work/calls"

setup() {
  : >"$CALLS"
  INSTALLED=$1 "$src/scripts/setup.sh" "${@:2}" >"$work/out" 2>&1
}
queries() { grep -c '^dpkg-query' "$CALLS" || true; }

setup all
[ "$(queries)" = 1 ] || fail "setup.sh asked the package database $(queries) times"
grep -q '^apt-get' "$CALLS" && fail "setup.sh installs when nothing is missing"
grep -q 'libsdl2-dev' "$CALLS" || fail "setup.sh does not check libsdl2-dev"
for p in libgtest-dev libbenchmark-dev clang libxmp-dev libopenmpt-dev openmpt123 emscripten chromium; do
  grep -q " $p\b" "$CALLS" && fail "setup.sh without --test or --web checks $p"
done

setup all --web
[ "$(queries)" = 1 ] || fail "setup.sh --web asked the package database $(queries) times"
for p in libsdl2-dev emscripten node-acorn nodejs chromium; do
  grep -q " $p\b" "$CALLS" || fail "setup.sh --web does not check $p"
done
grep -q " libgtest-dev\b" "$CALLS" && fail "setup.sh --web checks the test packages"

setup all --test
[ "$(queries)" = 1 ] || fail "setup.sh --test asked the package database $(queries) times"
for p in libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libxmp-dev libopenmpt-dev openmpt123; do
  grep -q " $p\b" "$CALLS" || fail "setup.sh --test does not check $p"
done

# Everything but SDL's and GoogleTest's headers: only those are installed, with sudo.
everything=$(INSTALLED=all "$src/scripts/setup.sh" --test >/dev/null 2>&1; sed -n 's/^dpkg-query -W -f=[^ ]* //p' "$CALLS")
setup "$(tr ' ' '\n' <<<"$everything" | grep -v -x -e libsdl2-dev -e libgtest-dev | tr '\n' ' ')" --test
grep -q '^apt-get install -y -qq -o DPkg::Lock::Timeout=600 libsdl2-dev libgtest-dev$' "$CALLS" || fail "setup.sh installed: $(grep install "$CALLS")"

if setup all --bogus; then fail "setup.sh takes an unknown option"; fi

# run.sh in a copy of the tree's scripts, with a build tool that prints its progress.
root=$work/root
mkdir -p "$root/scripts" "$root/intro_a"
cp "$src/run.sh" "$root/"
cp "$src/scripts/setup.sh" "$root/scripts/"
echo 'add_executable(intro_a main.cpp)' >"$root/intro_a/CMakeLists.txt"
cat >"$work/tools/cmake" <<'END'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
if [ "$1" = --build ]; then
  for p in 10 10 55 100; do echo "[ $p%] Building something"; done
  echo "a line of its own"
  mkdir -p "$2/bin"
  printf '#!/bin/sh\necho "ran $*"\n' >"$2/bin/intro_a"
  chmod +x "$2/bin/intro_a"
fi
END
chmod +x "$work/tools/cmake"
: >"$CALLS"
out=$(INSTALLED=all "$root/run.sh" intro_a --version 2>"$work/err")
[ "$out" = "ran --version" ] || fail "run.sh ran: $out"
for p in 10 55 100; do
  grep -q "^run.sh: building intro_a: $p%$" "$work/err" || fail "run.sh does not show $p%: $(cat "$work/err")"
done
[ "$(grep -c 'building intro_a: 10%' "$work/err")" = 1 ] || fail "run.sh repeats a percentage"
grep -q 'a line of its own' "$work/err" && fail "run.sh shows more than the progress of a build that works"
: >"$CALLS"
INSTALLED=all "$root/run.sh" intro_a --version >/dev/null 2>"$work/err"
grep -q '^cmake' "$CALLS" && fail "run.sh builds again with nothing changed"
[ -s "$work/err" ] && fail "run.sh with nothing to build says: $(cat "$work/err")"
echo "setup.sh and run.sh: all cases pass"
