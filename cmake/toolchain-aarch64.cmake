# Cross build for AArch64 Linux hosts with Debian's cross toolchain
# (gcc-aarch64-linux-gnu, g++-aarch64-linux-gnu; target libraries in /usr/aarch64-linux-gnu).
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# The test programs run under user-mode emulation (qemu-user) when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QIRTCLI_TARGET_TRIPLE aarch64-linux-gnu)
set(QIRTCLI_TARGET_ROOT /usr/${QIRTCLI_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${QIRTCLI_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QIRTCLI_TARGET_TRIPLE}-g++)

# Libraries and headers come from the target's root only; programs (python3, xmllint) from the host.
set(CMAKE_FIND_ROOT_PATH ${QIRTCLI_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Package configurations are looked up on the host too: nlohmann-json is header-only and
# architecture-independent. Packages with compiled code (GoogleTest) are built from source.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

include(${CMAKE_CURRENT_LIST_DIR}/emulator.cmake)
