# Sourced by the scripts: each step says what it does on one line (on standard error, so that a
# program's own output stays apart) and a failing step shows why.

step() { printf '==> %s\n' "$*" >&2; }

# configure BUILD_DIR CMAKE_ARGS...: CMake's own output is shown only when it fails.
configure() {
  local build="$1"
  shift
  step "Configuring $build"
  mkdir -p "$build"
  if ! cmake -S "$root" -B "$build" -G Ninja "$@" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    step "Configuring failed (log: $build/configure.log)"
    return 1
  fi
}

# build BUILD_DIR WHAT [TARGETS...]: the build's own progress and, when it fails, its errors. AVRINE_JOBS
# limits the jobs on a shared machine.
build() {
  local build="$1" what="$2"
  shift 2
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  step "Building $what in $build"
  if ! cmake --build "$build" --parallel "${AVRINE_JOBS:-$(nproc)}" "${targets[@]}" >&2; then
    step "Building $what failed (the errors are above)"
    return 1
  fi
}
