# Shared by scripts/build, scripts/test and scripts/run. Installs what is missing, never more.
# shellcheck shell=bash

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR="$REPO_ROOT/build"

# Debian packages the build and the tests need.
APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  nlohmann-json3-dev libasio-dev libgtest-dev libgmock-dev libcurl4-openssl-dev libzip-dev zlib1g-dev libhpdf-dev
  libicu-dev uuid-dev libsodium-dev libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev
  nodejs npm chromium xvfb xauth webkit2gtk-driver x11-utils
  epubcheck default-jre-headless qpdf poppler-utils pandoc unzip
  fonts-dejavu-core fonts-dejavu-extra fonts-droid-fallback fonts-wqy-microhei
  minisign openssl dbus-daemon
  clang-16 libclang-rt-16-dev time
)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_apt_packages() {
  local missing=()
  for package in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  # A machine that already has a newer Node.js (with its own npm) keeps it.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local filtered=()
    for package in "${missing[@]}"; do [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package"); done
    missing=("${filtered[@]}")
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  log "Installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Debian 12's own Node.js is 18; the page build needs 20 or newer, which the npm registry ships.
ensure_node_version() {
  local major
  major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  if [ "$major" -lt 20 ]; then
    log "Node.js $major is too old for the page build; installing Node.js 20 from the npm registry"
    as_root npm install -g --no-audit --no-fund node@20
    hash -r
  fi
}

ensure_node_modules() {
  ensure_node_version
  cd "$REPO_ROOT"
  # npm ci again only when the lock file changed since the last install.
  if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.penmar-lock-stamp; then
    log "Installing npm packages (npm ci)"
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.penmar-lock-stamp
  fi
}

build_everything() {
  cd "$REPO_ROOT"
  log "Building the page"
  npm run --silent build >/dev/null
  log "Building the native program"
  cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR"
}

# Starts the local Chroma server in the background. Sets CHROMA_PID.
start_chroma() {
  local data_dir=$1 port=$2 log_file=$3
  cd "$REPO_ROOT"
  mkdir -p "$data_dir"
  # Started directly (not through npx) so that its process id is the server itself.
  "$REPO_ROOT/node_modules/.bin/chroma" run --path "$data_dir" --host 127.0.0.1 --port "$port" >"$log_file" 2>&1 &
  CHROMA_PID=$!
  for _ in $(seq 1 120); do
    if chroma_answers "$port"; then return 0; fi
    if ! kill -0 "$CHROMA_PID" 2>/dev/null; then
      log "Chroma did not start:"; tail -20 "$log_file" >&2; return 1
    fi
    sleep 0.5
  done
  log "Chroma did not answer on port $port within 60 s"; return 1
}

chroma_answers() {
  curl -fsS --max-time 2 "http://127.0.0.1:$1/api/v2/heartbeat" >/dev/null 2>&1
}

# Starts the local Chroma server, with its data in the user's data folder, when none answers on
# port 8000, where the program looks for it. Sets CHROMA_PID when it started one.
ensure_local_chroma() {
  chroma_answers 8000 && return 0
  local data_home=${XDG_DATA_HOME:-$HOME/.local/share}
  log "Starting the local Chroma server on port 8000"
  start_chroma "$data_home/penmar-chroma" 8000 "$data_home/penmar-chroma.log"
}

# Ends the script with a one-line reason when there is no graphical display to open the window on.
require_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Penmar Studio needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set." >&2
    exit 1
  fi
}

stop_process() {
  local pid=${1:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

# Starts a virtual X display on a free display number. Sets XVFB_PID and XVFB_DISPLAY.
start_xvfb() {
  local display_file=$1 log_file=$2
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" 2>"$log_file" &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    if [ -s "$display_file" ]; then XVFB_DISPLAY=":$(tr -d '[:space:]' <"$display_file")"; return 0; fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  log "Xvfb did not start:"; tail -20 "$log_file" >&2; return 1
}

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}
