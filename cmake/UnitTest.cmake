# add_unit_test(NAME SOURCES ... LIBS ... [WIDGETS])
# One executable per unit. WIDGETS tests get a QApplication and run on the offscreen platform.
function(add_unit_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE test_support_widgets ${ARG_LIBS})
    else()
        target_link_libraries(${name} PRIVATE test_support_core ${ARG_LIBS})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;QT_LOGGING_RULES=qt.qpa.*=false"
        DISCOVERY_MODE PRE_TEST)
endfunction()
