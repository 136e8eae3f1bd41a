include(GoogleTest)

# tavri_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One executable per test group; CTest runs every test case in its own process
# (process-wide registries stay isolated) with a hard time limit.
function(tavri_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavri_testsupport GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120)
endfunction()
