# What the toolchain files of the other architectures share: Debian's
# multiarch packages of the target, its JVM, and qemu's user-mode emulation
# where this machine's kernel cannot run the target's programs. Set
# CMAKE_C_COMPILER, CMAKE_LIBRARY_ARCHITECTURE, ZNT_QEMU_NAME and ZNT_JVM_ARCH
# first.

# Only the target's .pc files (the FFmpeg prefix is added by the project).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

# The target's programs run under qemu unless the kernel runs them itself (a
# machine of that architecture, or one with qemu registered for its binaries).
# They are still real processes of the target with the target's JVM.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/target-runs-natively.sh ${CMAKE_C_COMPILER}
                RESULT_VARIABLE ZNT_TARGET_NATIVE)
if(NOT ZNT_TARGET_NATIVE EQUAL 0)
  find_program(ZNT_QEMU ${ZNT_QEMU_NAME} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZNT_QEMU})
  if(ZNT_TEST_JVM_INTERPRET_UNDER_EMULATION)
    set(ZNT_TEST_JVM_INTERPRET ON)
  endif()
endif()

# The target's JVM: its headers and libjvm for the engine and the C++ tests,
# and it runs the Java tests; classes are compiled by the machine's own javac
# (bytecode is the same for both).
set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-${ZNT_JVM_ARCH})
set(Java_JAVA_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/java CACHE FILEPATH "JVM of the build tools")
set(Java_JAVAC_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/javac CACHE FILEPATH "javac")
set(Java_JAR_EXECUTABLE /usr/lib/jvm/java-17-openjdk-amd64/bin/jar CACHE FILEPATH "jar")
set(ZNT_TEST_JVM /usr/lib/jvm/java-17-openjdk-${ZNT_JVM_ARCH}/bin/java CACHE FILEPATH "JVM that runs the tests")
# The server VM, the one the java launcher runs (i386's client VM beside it
# does not link on its own).
set(JAVA_JVM_LIBRARY /usr/lib/jvm/java-17-openjdk-${ZNT_JVM_ARCH}/lib/server/libjvm.so CACHE FILEPATH "libjvm of the tests' JVM")
