# Static analysis (tests static.*, label static), with QIRTCLI_STATIC_ANALYSIS: clang-tidy over each
# source of the tool (src/*.cpp) with the checks of .clang-tidy (it needs the build's compile_commands.json,
# CMAKE_EXPORT_COMPILE_COMMANDS), and cppcheck over the tool and the fuzzers with the suppressions
# of .cppcheck-suppressions. Any finding fails its test.
option(QIRTCLI_STATIC_ANALYSIS "Test the sources with clang-tidy and cppcheck" OFF)
if(NOT QIRTCLI_STATIC_ANALYSIS)
    return()
endif()
if(NOT CMAKE_EXPORT_COMPILE_COMMANDS)
    message(FATAL_ERROR "QIRTCLI_STATIC_ANALYSIS needs CMAKE_EXPORT_COMPILE_COMMANDS=ON")
endif()
find_program(QIRTCLI_CLANG_TIDY clang-tidy REQUIRED)
find_program(QIRTCLI_CPPCHECK cppcheck REQUIRED)

# The headers clang-tidy reports on: the tool's own (src/*.h and its interface with the driver,
# interface/qirt_en_mgmtInterface.h), by their absolute paths in this checkout, so that no folder
# above it (a clone in ~/src) makes another header match. The platform's header
# (interface/vmkmgmt_user.h) is left out: its records are laid out as the platform lays them out.
string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" QIRTCLI_TIDY_ROOT "${PROJECT_SOURCE_DIR}")
set(QIRTCLI_TIDY_HEADER_FILTER "^${QIRTCLI_TIDY_ROOT}/(src/[^/]+|interface/qirt_en_mgmtInterface)\\.h$")
file(GLOB QIRTCLI_TIDY_SOURCES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cpp)
foreach(source ${QIRTCLI_TIDY_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_test(NAME static.clang-tidy.${name}
        COMMAND ${QIRTCLI_CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet --header-filter=${QIRTCLI_TIDY_HEADER_FILTER}
            ${PROJECT_SOURCE_DIR}/${source})
    set_tests_properties(static.clang-tidy.${name} PROPERTIES LABELS static)
endforeach()

# Paths relative to the source tree, as the suppressions name them.
file(GLOB QIRTCLI_CPPCHECK_SOURCES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp ${PROJECT_SOURCE_DIR}/fuzz/xml_check.cpp)
add_test(NAME static.cppcheck
    COMMAND ${QIRTCLI_CPPCHECK} --quiet --std=c++17 --language=c++ --enable=warning,style,performance,portability
        --inconclusive --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1
        -I src -I interface -I libvmkmgmt ${QIRTCLI_CPPCHECK_SOURCES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(static.cppcheck PROPERTIES LABELS static)

# The same static tests from a copy of the checkout under .../src/interface/ (the script's text;
# the copy's own build leaves this test out).
option(QIRTCLI_TEST_RELOCATED "Test the static checks from a copy of the checkout" ON)
if(NOT QIRTCLI_TEST_RELOCATED)
    return()
endif()
add_test(NAME static.relocated
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_relocated.sh ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER}
        ${CMAKE_CXX_COMPILER})
set_tests_properties(static.relocated PROPERTIES LABELS static)
