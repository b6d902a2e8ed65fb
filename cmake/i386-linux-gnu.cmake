# 32-bit x86 Linux with Debian's i686 cross compiler and the i386 multiarch
# packages: the engine and its tests as a 32-bit process, so that 32-bit
# pointers, sizes and handles are exercised on a development machine. Used by
# `ZNT_ARCH=i386 scripts/test.sh`. (The cross compiler rather than gcc -m32:
# Debian's multilib packages cannot be installed beside its ARM cross
# compilers.)
#
# Configured the way the Android toolchain file configures a device build:
# the target is set here, the project's own options stay the same.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Double arithmetic in SSE2 registers, as on every 32-bit Android target
# (ARM's VFP, and the x86 ABI's SSE): gcc's default x87 code keeps 80-bit
# intermediates, and a product like 0.8 * 400 then floors to 319.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ZNT_QEMU_NAME qemu-i386)
set(ZNT_JVM_ARCH i386)
# The i386 JVM's compiled code dies under qemu's user-mode emulation at its
# first safepoint poll (it cannot read the emulated signal context): there
# its JVMs interpret. The ARM JVMs keep their JIT under emulation.
set(ZNT_TEST_JVM_INTERPRET_UNDER_EMULATION ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
