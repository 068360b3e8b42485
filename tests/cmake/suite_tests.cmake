# One CTest test per GoogleTest suite rather than per test: each test of the discovered kind
# starts the whole test program again (tens of milliseconds for these binaries), which over
# thousands of tests was minutes of the CI run. A suite's tests run in one process, in their
# usual order; its output names each failing test.
#
#   tirven_suite_tests(TARGET [TEST_FILTER FILTER] [SUFFIX TEXT] [PROPERTIES NAME VALUE...])
#
# TEST_FILTER is a GoogleTest filter choosing the tests (as gtest_discover_tests takes it);
# SUFFIX is added to each suite's name, for a second registration of the same binary.
set(TIRVEN_SUITE_LISTER ${CMAKE_CURRENT_LIST_DIR}/list_suites.cmake)

function(tirven_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_FILTER;SUFFIX" "PROPERTIES")
  string(MAKE_C_IDENTIFIER "${target}${arg_SUFFIX}" key)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${key}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${key}_include.cmake")
  # Lists cannot pass through the custom command's arguments as they are.
  string(ASCII 31 sep)
  string(REPLACE ";" "${sep}" props "${arg_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${target}>" "-DFILTER=${arg_TEST_FILTER}"
            "-DSUFFIX=${arg_SUFFIX}" "-DPROPS=${props}" "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            "-DOUT=${list_file}" -P ${TIRVEN_SUITE_LISTER}
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
    "  add_test(${key}_NOT_BUILT ${key}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
