# 32-bit x86 Linux with Debian's i386 multiarch packages: the engine and its
# tests as a 32-bit process, so that 32-bit pointers, sizes and handles are
# exercised on a development machine. Used by `ZNT_ARCH=i386 scripts/test.sh`.
#
# Configured the way the Android toolchain file configures a device build:
# the target is set here, the project's own options stay the same.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Double arithmetic in SSE2 registers, as on every 32-bit Android target
# (ARM's VFP, and the x86 ABI's SSE): gcc's default x87 code keeps 80-bit
# intermediates, and a product like 0.8 * 400 then floors to 319.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Only the i386 .pc files (the FFmpeg prefix is added by the project).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# A kernel without 32-bit support runs the tests under qemu's user-mode
# emulation of i386 (still a real 32-bit process with a 32-bit JVM).
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/i386-runs-natively.sh RESULT_VARIABLE ZNT_I386_NATIVE)
if(NOT ZNT_I386_NATIVE EQUAL 0)
  find_program(ZNT_QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZNT_QEMU_I386})
endif()

# The 32-bit JVM's headers and libjvm for the engine and the C++ tests, and
# that JVM runs the Java tests; classes are compiled by the machine's own
# javac (bytecode is the same for both).
set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-i386)
set(Java_JAVA_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/java CACHE FILEPATH "JVM of the build tools")
set(Java_JAVAC_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/javac CACHE FILEPATH "javac")
set(ZNT_TEST_JVM /usr/lib/jvm/java-17-openjdk-i386/bin/java CACHE FILEPATH "JVM that runs the tests")
# The server VM, the one the java launcher runs (the client VM beside it does
# not link on its own).
set(JAVA_JVM_LIBRARY /usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so CACHE FILEPATH "libjvm of the tests' JVM")
set(Java_JAR_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/jar CACHE FILEPATH "jar")
