# One place that registers a QtTest executable with ctest, so every test runs
# in the same environment: no display needed, fixed time format locale.
function(hourwell_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=;LC_TIME=C;LANG=C.UTF-8;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state;TZ=UTC"
        TIMEOUT 300)
endfunction()
