# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Where qemu-user is installed, CTest runs the test binaries through qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VEXOR_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VEXOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VEXOR_CROSS_TRIPLE}-g++)

set(VEXOR_CROSS_SYSROOT /usr/${VEXOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${VEXOR_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VEXOR_QEMU_AARCH64 qemu-aarch64)
if(VEXOR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXOR_QEMU_AARCH64} -L ${VEXOR_CROSS_SYSROOT})
endif()
