# The one emulator of the cross builds, included by their toolchain files once CMAKE_SYSTEM_PROCESSOR
# is set: on a machine of another processor, user-mode emulation (qemu-user, when it is installed)
# runs the test programs. The target's loader and C library are the host's own multiarch packages
# (Debian's libc6:arm64 and libstdc++6:arm64, ./dev setup), at the paths a program of that processor
# names, so the emulator needs no tree of its own (-L): with one, the name "/" would lead into that
# tree, not to the root that the kernel and the tool's own lookups use. QIRTCLI_EMULATOR_ENV_OPTION is
# its option that sets a variable for the program it runs.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
    find_program(QIRTCLI_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
    if(QIRTCLI_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QIRTCLI_QEMU})
        set(QIRTCLI_EMULATOR_ENV_OPTION -E)
    endif()
endif()
