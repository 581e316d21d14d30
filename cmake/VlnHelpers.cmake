# vln_add_test(<name> LABEL <unit|integration|gui> [SERIAL] SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest executable and registers each of its tests with ctest. SERIAL tests run
# with no other test beside them (whole-program tests that time a user's pace).
function(vln_add_test name)
  if(NOT VLN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "LABEL;WORKING_DIRECTORY" "SOURCES;LIBS;ENV" ${ARGN})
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
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${T_ENV}" TIMEOUT 300 RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vln_add_module(<Name> SOURCES <files...> LIBS <libs...>)
# Builds an in-process server <Name>.so (no "lib" prefix) into the staged System folder. It
# exports DllGetClassObject, DllRegisterServer, DllUnregisterServer and DllCanUnloadNow only
# (platform/com/module.h defines them), and after every build regmodule records its classes
# in the staged tree's class hive.
function(vln_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  set(exports ${CMAKE_BINARY_DIR}/vln_module_exports.map)
  file(CONFIGURE OUTPUT ${exports} CONTENT
    "{\n  global:\n    DllGetClassObject;\n    DllRegisterServer;\n    DllUnregisterServer;\n    DllCanUnloadNow;\n  local:\n    *;\n};\n")
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY $<1:${VLN_STAGE_DIR}/System>
    LINK_DEPENDS ${exports})
  target_link_libraries(${name} PRIVATE vln_classreg ${M_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
  add_dependencies(${name} regmodule)
  add_custom_command(TARGET ${name} POST_BUILD
    # Registration loads and unloads the module; leaks of libraries it pulled in are reported
    # after they are gone, where no suppression can name them, so the step checks none.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 --
            $<TARGET_FILE:regmodule> --root ${VLN_STAGE_DIR} $<TARGET_FILE:${name}>
    COMMENT "Registering ${name}.so in the staged tree"
    VERBATIM)
endfunction()
