# vln_add_test(<name> LABEL <unit|integration|gui> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest executable and registers each of its tests with ctest.
function(vln_add_test name)
  if(NOT VLN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;WORKING_DIRECTORY" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VLN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VLN_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VLN_STAGE_DIR="${VLN_STAGE_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()
