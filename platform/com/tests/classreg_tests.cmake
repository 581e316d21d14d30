# Tests of the class registry: a test module (three classes), a shared object without the module
# exports, the unit tests that load them and the tests of the regmodule program.
if(VLN_TESTS)
  vln_add_module(VLNTestModule SOURCES tests/classreg_test_module.cpp)
  add_library(classreg_noexports MODULE tests/classreg_noexports.cpp)
  set_target_properties(classreg_noexports PROPERTIES PREFIX "" SUFFIX ".so")

  vln_add_test(classreg_test LABEL unit SOURCES tests/classreg_test.cpp LIBS vln_classreg vln_testenv)
  vln_add_test(classreg_tool_test LABEL integration
               SOURCES tests/classreg_tool_test.cpp LIBS vln_classreg vln_proc vln_testenv)
  foreach(t classreg_test classreg_tool_test)
    add_dependencies(${t} VLNTestModule classreg_noexports regmodule)
    target_compile_definitions(${t} PRIVATE
      VLN_TEST_MODULE="$<TARGET_FILE:VLNTestModule>"
      VLN_NOEXPORTS_MODULE="$<TARGET_FILE:classreg_noexports>"
      VLN_REGMODULE="$<TARGET_FILE:regmodule>")
  endforeach()
endif()
