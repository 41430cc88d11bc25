# The simulator package, for trying the tool without a host: what install.cmake installs, in one
# tarball per processor, qirtcli-sim-<version>-Linux-<processor>.tar.gz. (A host's deliverable is
# the release build's tool alone, ./dev release.)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME qirtcli)
set(CPACK_PACKAGE_VENDOR Brivanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Management tool of the Brivanta network driver on VMware ESXi, with the simulated driver")
set(QIRTCLI_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-sim-${PROJECT_VERSION}-Linux-${QIRTCLI_PROCESSOR})
set(CPACK_PACKAGE_FILE_NAME ${QIRTCLI_PACKAGE_FILE_NAME})
if(CMAKE_STRIP)
    set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
