# Shared part of the Debian cross toolchains (arm64.cmake, armhf.cmake):
# Debian's cross compiler for WJ_CROSS_TRIPLET, and the target's libraries
# and pkg-config files as multiarch installs them
# (dpkg --add-architecture WJ_DEBIAN_ARCH; apt-get install libcups2-dev:WJ_DEBIAN_ARCH ...).
# Headers under /usr/include are shared by every architecture; libraries
# are found in /usr/lib/WJ_CROSS_TRIPLET only, never the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WJ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WJ_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WJ_CROSS_TRIPLET})
# pkg-config (PAPPL) reads the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${WJ_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# Target programs run under user-mode emulation with the multiarch loader.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WJ_QEMU};-L;/)
