# The release builds: Zig's C/C++ compiler (cmake/zig/, the version ./dev installs) for Linux with
# glibc 2.17 and the processor's baseline instruction set (x86-64, armv8-a). LLVM's libc++ is linked
# into the simulator and the test programs; the tool links no C++ runtime (CMakeLists.txt).
#   cmake -S . -B build/release-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-release.cmake -DQIRTCLI_RELEASE_PROCESSOR=x86_64
# The processor is x86_64 or aarch64; AArch64 test programs run under user-mode emulation (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
if(NOT QIRTCLI_RELEASE_PROCESSOR)
    set(QIRTCLI_RELEASE_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${QIRTCLI_RELEASE_PROCESSOR})
# try_compile projects see the same toolchain.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QIRTCLI_RELEASE_PROCESSOR)

set(QIRTCLI_ZIG_DIR ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${QIRTCLI_ZIG_DIR}/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu.2.17-cc)
set(CMAKE_CXX_COMPILER ${QIRTCLI_ZIG_DIR}/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu.2.17-c++)
set(CMAKE_AR ${QIRTCLI_ZIG_DIR}/ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QIRTCLI_ZIG_DIR}/ranlib CACHE FILEPATH "Archive indexer")
set(QIRTCLI_ZIG ON)

# Hardening: fortified C library calls, frame guards, PIE, full RELRO with immediate binding and a
# non-executable stack. -O2 here too, not only in the release flags: Zig builds its C runtime and
# libc++ once per optimisation level, and CMake's compiler checks link without the release flags.
set(CMAKE_C_FLAGS_INIT "-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE")
set(CMAKE_CXX_FLAGS_INIT "-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pie -Wl,-z,relro,-z,now,-z,noexecstack")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-z,relro,-z,now,-z,noexecstack")

# The binutils that read the processor's ELF files (the release binary is stripped of debug
# information after the link).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(QIRTCLI_OBJCOPY aarch64-linux-gnu-objcopy)
else()
    set(QIRTCLI_OBJCOPY objcopy)
endif()

# Zig brings its own C library stubs and headers: no library or header of the host is ever used.
set(CMAKE_FIND_ROOT_PATH ${QIRTCLI_ZIG_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# nlohmann-json is header-only: its package configuration is the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

include(${CMAKE_CURRENT_LIST_DIR}/emulator.cmake)
