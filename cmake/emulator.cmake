# The one emulator of the cross builds, included by their toolchain files once CMAKE_SYSTEM_PROCESSOR
# is set: on a machine of another processor, user-mode emulation (qemu-user, when it is installed)
# with the target's libraries runs the test programs. QIRTCLI_EMULATOR_ENV_OPTION is its option that
# sets a variable for the program it runs.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
    find_program(QIRTCLI_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
    if(QIRTCLI_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QIRTCLI_QEMU} -L /usr/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
        set(QIRTCLI_EMULATOR_ENV_OPTION -E)
    endif()
endif()
