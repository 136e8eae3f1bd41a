# Cross build for 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu).
# The arm64 dependency root comes from scripts/arm64-sysroot.sh (default build/arm64-sysroot,
# or the environment variable TAVRI_ARM64_ROOT). Tests run under qemu-aarch64 through
# CMAKE_CROSSCOMPILING_EMULATOR. Host tools (e.g. the thrift compiler) come from the system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(DEFINED ENV{TAVRI_ARM64_ROOT})
  set(_tavri_arm64_root "$ENV{TAVRI_ARM64_ROOT}")
else()
  get_filename_component(_tavri_arm64_root "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot" ABSOLUTE)
endif()
if(NOT EXISTS "${_tavri_arm64_root}/usr/include")
  message(FATAL_ERROR "No arm64 dependency root at ${_tavri_arm64_root}: run scripts/arm64-sysroot.sh")
endif()

# The compiler keeps its own C/C++ runtime (/usr/aarch64-linux-gnu) and searches the root's
# include and library folders as its sysroot.
set(CMAKE_SYSROOT "${_tavri_arm64_root}")
set(CMAKE_FIND_ROOT_PATH "${_tavri_arm64_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${_tavri_arm64_root}")
set(ENV{PKG_CONFIG_LIBDIR}
  "${_tavri_arm64_root}/usr/lib/aarch64-linux-gnu/pkgconfig:${_tavri_arm64_root}/usr/share/pkgconfig")

# JNI from the root's JDK. FindJNI only looks in host folders; Java tools (javac, java for the
# host side) still come from the system.
set(_tavri_arm64_jdk "${_tavri_arm64_root}/usr/lib/jvm/default-java")
if(EXISTS "${_tavri_arm64_jdk}/include/jni.h")
  set(JAVA_INCLUDE_PATH "${_tavri_arm64_jdk}/include" CACHE PATH "arm64 JNI headers")
  set(JAVA_INCLUDE_PATH2 "${_tavri_arm64_jdk}/include/linux" CACHE PATH "arm64 JNI headers")
  set(JAVA_AWT_INCLUDE_PATH "${_tavri_arm64_jdk}/include" CACHE PATH "arm64 JNI headers")
  set(JAVA_JVM_LIBRARY "${_tavri_arm64_jdk}/lib/server/libjvm.so" CACHE FILEPATH "arm64 JVM")
  set(JAVA_AWT_LIBRARY "${_tavri_arm64_jdk}/lib/libjawt.so" CACHE FILEPATH "arm64 JAWT")
endif()

# Programs built here run under qemu-aarch64 (tests, their discovery, try_run).
find_program(TAVRI_QEMU_AARCH64 qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(_tavri_qemu_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-arm64.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tavri_qemu_run};${_tavri_arm64_root}")
