# Debian packages the project builds, runs and tests with. Sourced by scripts/setup.
MV_APT_PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git ccache clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libboost1.81-dev nlohmann-json3-dev libqrcodegencpp-dev libssl-dev libsodium-dev
  libcurl4-openssl-dev libsecret-1-dev libutf8proc-dev
  # desktop shell (qt6-wayland: Qt's own plugin for Wayland sessions)
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev libgl-dev qt6-wayland
  # real services used by the tests
  dbus gnome-keyring libsecret-tools zbar-tools librsvg2-bin
  python3 python3-uvicorn ffmpeg minisign iproute2 openssl
  # a development run starts the counting package with the configured "python"
  # (default: the bare name), which a fresh Debian only has through this package;
  # yt-dlp turns the test streams' page addresses into streams
  python-is-python3 yt-dlp
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  xvfb xauth trayer openbox wmctrl xdotool imagemagick x11-utils chromium fonts-inter
  # the Linux installer (scripts/package)
  makeself binutils
  # Windows cross-build and checks (patch: Debian's fixes to the sources built for it)
  g++-mingw-w64-x86-64 wine64 patch
  # the Windows installer (scripts/package --windows): makensis with its 64-bit stubs
  nsis
)
