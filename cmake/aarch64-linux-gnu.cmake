# 64-bit ARM Linux (Debian's arm64) with Debian's cross compiler and the arm64
# multiarch packages: the engine and its tests as ARM processes, as on an
# arm64-v8a device. Used by `ZNT_ARCH=arm64 scripts/test.sh`.
#
# Configured the way the Android toolchain file configures a device build:
# the target is set here, the project's own options stay the same (AArch64
# has NEON in its base instruction set).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ZNT_QEMU_NAME qemu-aarch64)
set(ZNT_JVM_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
