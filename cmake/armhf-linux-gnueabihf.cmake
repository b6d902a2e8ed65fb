# 32-bit ARM Linux (Debian's armhf) with Debian's cross compiler and the armhf
# multiarch packages: the engine and its tests as ARM processes, as on an
# armeabi-v7a device. Used by `ZNT_ARCH=armhf scripts/test.sh`.
#
# Configured the way the Android toolchain file configures a device build:
# the target is set here, the project's own options stay the same. The code
# is ARMv7-A with NEON (which Android requires of armeabi-v7a) in Thumb-2, as
# the NDK compiles it; Debian passes floats in VFP registers (hard float)
# where Android's ABI passes them in core registers, the one difference.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mthumb")
# gcc notes for every std::vector iterator passed by value that its ABI
# changed in gcc 7.1; everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mthumb -Wno-psabi")
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ZNT_QEMU_NAME qemu-arm)
set(ZNT_JVM_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
