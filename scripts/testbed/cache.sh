# Sourced: the stable folder, outside the clone, where the test bed keeps what
# is slow to make (the guest's initramfs, the Wine prefix), once per machine.
testbed_cache_dir() {
  local dir=${MORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/morvane}
  mkdir -p "$dir" && (cd "$dir" && pwd)
}
