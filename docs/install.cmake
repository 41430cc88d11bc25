# What an installation holds, relative to its prefix:
#   bin/qirtcli                                   the tool (RUNPATH $ORIGIN/../lib)
#   lib/libvmkmgmt.so                             the management library beside it
#   share/man/man8/qirtcli.8                      the manual page
#   share/bash-completion/completions/qirtcli     the bash completion
#   share/qirtcli/esxcli-output.xsd               the XML Schema of the output
#   share/qirtcli/scenarios/                      example scenarios of the simulated driver
#   share/doc/qirtcli/README.md                   the README
#   share/doc/qirtcli/docs/*.md                   the pages it links to

install(TARGETS qirtcli_dist RUNTIME DESTINATION bin)
install(TARGETS vmkmgmt LIBRARY DESTINATION lib)
install(FILES qirtcli.8 DESTINATION share/man/man8)
install(FILES ${PROJECT_SOURCE_DIR}/completion/qirtcli.bash
    DESTINATION share/bash-completion/completions RENAME qirtcli)
install(FILES esxcli-output.xsd DESTINATION share/qirtcli)
file(GLOB QIRTCLI_SCENARIO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scenarios/*.json)
install(FILES ${PROJECT_SOURCE_DIR}/scenarios/README.md ${QIRTCLI_SCENARIO_FILES}
    DESTINATION share/qirtcli/scenarios)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/qirtcli)
file(GLOB QIRTCLI_DOC_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${QIRTCLI_DOC_FILES} DESTINATION share/doc/qirtcli/docs)
