# Cross build for Debian armhf (32-bit ARM, hard float):
#   cmake -S . -B build-deb-bookworm-armhf -DCMAKE_TOOLCHAIN_FILE=packaging/toolchains/armhf.cmake
# scripts/package.sh armhf installs the compiler and the libraries.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WJ_CROSS_TRIPLET arm-linux-gnueabihf)
set(WJ_DEBIAN_ARCH armhf)
set(WJ_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
