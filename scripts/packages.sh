# Debian packages the project builds and runs with (scripts/setup), and those only
# its tests need (scripts/test installs both lists). Sourced by those scripts.
MV_APT_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # the C++ layout (scripts/format): its rules are version 14's
  clang-format-14
  # core libraries
  libboost1.81-dev nlohmann-json3-dev libqrcodegencpp-dev libssl-dev libsodium-dev
  libcurl4-openssl-dev libsecret-1-dev libutf8proc-dev
  # desktop shell (qt6-wayland: Qt's own plugin for Wayland sessions)
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev libgl-dev qt6-wayland
  # the session's keyring, where the app keeps the store's passwords
  dbus gnome-keyring
  # the panel suite runs under uvicorn with Debian's python3; a development run
  # starts the counting package with the configured "python" (default: the bare
  # name), which a fresh Debian only has through python-is-python3; the counting
  # agent reads cameras with ffmpeg and turns the test streams' page addresses
  # into streams with yt-dlp; the client pages are set in Inter
  python3 python3-uvicorn python-is-python3 ffmpeg yt-dlp fonts-inter
  # the Linux installer (scripts/package)
  makeself binutils minisign
)
MV_APT_TEST_PACKAGES=(
  # test frameworks; clang builds the fuzzers
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # real services and tools used by the tests
  libsecret-tools zbar-tools librsvg2-bin iproute2 openssl
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  # camera servers nobody here wrote, both without RTP over TCP: VLC's RTSP
  # output and Debian's Perl RTSP server
  vlc-bin vlc-plugin-base rtsp-server-perl
  xvfb xauth trayer openbox wmctrl xdotool imagemagick x11-utils chromium
  # a Wayland compositor without a seat (headless weston), where the window process crashes
  weston
  # reads what the app put on the clipboard ("Copiar diagnóstico")
  xclip
  # Windows cross-build and checks (patch: Debian's fixes to the sources built for it)
  g++-mingw-w64-x86-64 wine64 patch
  # the Windows installer (scripts/package --windows): makensis with its 64-bit stubs,
  # and osslsigncode for its Authenticode signatures (--codesign-pfx)
  nsis osslsigncode
)

# Installs what is missing of the named packages (as root, or through sudo).
mv_apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get update -o DPkg::Lock::Timeout=600
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -y -o DPkg::Lock::Timeout=600 install --no-install-recommends "${missing[@]}"
}

# Runs a step and says how long it took, so a newcomer sees where the minutes go.
mv_phase() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "== $name: $((SECONDS - start)) s" >&2
  return "$rc"
}
