#!/usr/bin/env bash
# The kit as a door author's project takes it, in one of three ways:
#   installed BUILD: installs BUILD into a scratch prefix, then builds every
#              example from a copy of its sources with find_package(Volsar)
#              alone (and hello with pkg-config), and runs one;
#   subdirectory: a door project that takes a checkout in by
#              add_subdirectory and builds an example, the kit's tests off;
#   without-gtest: a configure with GoogleTest unfindable, which says what
#              it leaves out and still builds the door and the tools.
# Usage: kit_package.sh SOURCE CMAKE GENERATOR CXX SANITIZE MODE [BUILD]
set -euo pipefail
source=$1 cmake=$2 generator=$3 cxx=$4 sanitize=$5 mode=$6 build=${7:-}
scratch=$(mktemp -d /tmp/volsar-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
jobs=4
warnings="-Wall -Wextra -Wshadow -Wconversion -Werror"
flags=()
if [ "$sanitize" = ON ]; then
  flags+=(-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
  warnings="$warnings -fsanitize=address,undefined"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {  # source, binary dir, more arguments
  local src=$1 bin=$2; shift 2
  "$cmake" -S "$src" -B "$bin" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" "${flags[@]}" "$@"
}

case $mode in
installed)
  prefix=$scratch/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "install"; }
  for f in bin/miravelt bin/bbsfiles bin/bbsnode bin/lineloop include/volsar/volsar.h \
           include/volsar/kit/startup/door_settings.h lib/libvolsar.a lib/libvolsar_kit.a \
           lib/libvolsar_platform.a lib/cmake/Volsar/VolsarConfig.cmake lib/pkgconfig/volsar.pc; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
  done
  # The platform's insides stay behind.
  [ ! -e "$prefix/include/volsar/platform/pc" ] || fail "the machine's headers are installed"
  for example in "$source"/examples/*/; do
    name=$(basename "$example")
    cp -r "$example" "$scratch/$name"
    configure "$scratch/$name" "$scratch/$name/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$warnings" >"$scratch/$name.log" ||
      { cat "$scratch/$name.log"; fail "$name: configure"; }
    "$cmake" --build "$scratch/$name/build" -j$jobs >>"$scratch/$name.log" ||
      { cat "$scratch/$name.log"; fail "$name: build"; }
    # Nothing of the build reaches into the kit's source tree.
    if grep -rl --include=*.ninja --include=Makefile --include=*.make -F "$source" \
         "$scratch/$name/build" >/dev/null; then
      fail "$name: the build refers to $source"
    fi
    echo "$name: built against $prefix"
  done
  # pkg-config finds the same kit.
  pc_flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags volsar)
  pc_libs=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs volsar)
  # shellcheck disable=SC2086
  "$cxx" $warnings $pc_flags "$scratch/hello/hello.cpp" $pc_libs -o "$scratch/hello-pc" ||
    fail "hello with pkg-config"
  # The door built from the prefix runs: its help screen, exit code 0.
  out=$(cd "$scratch" && "$scratch/hello/build/hello" -? </dev/null) || fail "hello -? ended with $?"
  grep -q "Valid command line switches for all doors written with VOLSAR" <<<"$out" ||
    fail "hello -? said: $out"
  ;;
subdirectory)
  mkdir -p "$scratch/door"
  cat >"$scratch/door/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(DoorWithKit CXX)
add_subdirectory("$source" volsar)
add_subdirectory("$source/examples/questionnaire" questionnaire)
CMAKE
  configure "$scratch/door" "$scratch/build" >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "configure"; }
  # The kit's tests and benchmarks are the kit's own business.
  "$cmake" --build "$scratch/build" --target help >"$scratch/targets.txt"
  if grep -qE '^[^ ]*(unit_tests|parser_tests|show_file)[:]' "$scratch/targets.txt"; then
    fail "the kit's tests or benchmarks are built inside another project"
  fi
  "$cmake" --build "$scratch/build" --target questionnaire -j$jobs >"$scratch/build.log" ||
    { cat "$scratch/build.log"; fail "build"; }
  [ -x "$scratch/build/questionnaire/questionnaire" ] || fail "no questionnaire built"
  echo "questionnaire built with the kit as a subdirectory"
  ;;
without-gtest)
  configure "$source" "$scratch/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/configure.log" || { cat "$scratch/configure.log"; fail "configure"; }
  grep -q "GoogleTest not found: the tests and example doors are left out" "$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "the configure step does not say what it leaves out"; }
  "$cmake" --build "$scratch/build" -j$jobs >"$scratch/build.log" ||
    { cat "$scratch/build.log"; fail "build"; }
  for program in door/miravelt tools/bbsfiles tools/bbsnode tools/lineloop; do
    [ -x "$scratch/build/$program" ] || fail "$program is not built"
  done
  [ ! -e "$scratch/build/tests/unit_tests" ] || fail "tests built without GoogleTest"
  echo "door and tools built without GoogleTest"
  ;;
*) fail "unknown mode $mode" ;;
esac
