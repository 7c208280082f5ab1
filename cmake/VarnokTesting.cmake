# SPDX-License-Identifier: GPL-3.0-or-later
# Every test starts with a session bus address that leads nowhere, so that nothing reaches the
# desktop of whoever runs the tests (their keyring above all, whose prompt would wait for a
# person). Tests that need a bus start one of their own and point the address at it.
set(VARNOK_TEST_BUS "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/varnok-test-bus")

# varnok_gtest(NAME LABEL area... SOURCES ... LIBS ...): a GoogleTest program of the logic layer.
function(varnok_gtest name)
    cmake_parse_arguments(T "" "" "LABEL;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300
                         ENVIRONMENT "${VARNOK_TEST_BUS}")
endfunction()

# varnok_qtest(NAME LABEL area... SOURCES ... LIBS ...): a QtTest program of the window layer,
# run on the offscreen platform.
function(varnok_qtest name)
    cmake_parse_arguments(T "" "" "LABEL;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Widgets Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${VARNOK_TEST_BUS}")
endfunction()

# Directory of the test data, for tests that read committed files.
set(VARNOK_TEST_DATA "${PROJECT_SOURCE_DIR}/tests/data")
