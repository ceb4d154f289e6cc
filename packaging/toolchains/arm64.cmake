# Cross build for Debian arm64 (64-bit ARM):
#   cmake -S . -B build-deb-bookworm-arm64 -DCMAKE_TOOLCHAIN_FILE=packaging/toolchains/arm64.cmake
# scripts/package.sh arm64 installs the compiler and the libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WJ_CROSS_TRIPLET aarch64-linux-gnu)
set(WJ_DEBIAN_ARCH arm64)
set(WJ_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
