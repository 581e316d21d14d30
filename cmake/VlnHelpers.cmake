# The project's build helpers: tests, resource bundles, modules and fuzz targets. HACKING.md says
# when to use which.

# Every test's properties as the helper was given them, one line per test program:
#   <program>|<label>|<serial 0/1>|<timeout>|<VAR=value or nothing>
# tools/checks/test_properties.py compares what ctest reports against it.
set(VLN_TEST_MANIFEST ${CMAKE_BINARY_DIR}/vln_test_manifest.txt)
file(WRITE ${VLN_TEST_MANIFEST} "")

# vln_add_test(<name> LABEL <unit|integration|gui> [SERIAL] [TIMEOUT <s>]
#              SOURCES <files...> LIBS <libs...> [ENV <VAR=value>...] [WORKING_DIRECTORY <dir>])
# Builds one GoogleTest executable and registers each of its tests with ctest. SERIAL tests run
# with no other test beside them (whole-program tests that time a user's pace). Tests labelled
# gui get a private X server of their own before their first test (platform/ui/testing).
function(vln_add_test name)
  if(NOT VLN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "LABEL;WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_LABEL MATCHES "^(unit|integration|gui)$")
    message(FATAL_ERROR "vln_add_test(${name}): LABEL is unit, integration or gui")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vln_xvfb GTest::gtest GTest::gtest_main
    GTest::gmock)
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE vln_gui_display)
  endif()
  target_compile_definitions(${name} PRIVATE
    VLN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VLN_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VLN_STAGE_DIR="${VLN_STAGE_DIR}")
  set(serial FALSE)
  set(serial_flag 0)
  if(T_SERIAL)
    set(serial TRUE)
    set(serial_flag 1)
  endif()
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial})
  list(LENGTH T_ENV env_count)
  if(env_count GREATER 1)
    # gtest_discover_tests passes each property value as one word: a second variable would be
    # read as a property name. Tests against the stand-ins need no no_proxy (the harness sets it).
    message(FATAL_ERROR "vln_add_test(${name}): ENV takes one variable")
  endif()
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60)
  file(APPEND ${VLN_TEST_MANIFEST} "${name}|${T_LABEL}|${serial_flag}|${T_TIMEOUT}|${T_ENV}\n")
endfunction()

# vln_add_resources(<target> MODULE <Module> NAME <bundle> DIR <folder> [DEPENDS <files...>])
# Compiles every file under <folder> into a GResource bundle linked into <target>, served as
# res://app/<Module>/<file> (module and file names compared without case). The generated header
# <bundle>.h declares <bundle>_bundle(), which registers the bundle with GLib once and answers it.
# DEPENDS names files that a build rule makes in <folder>.
function(vln_add_resources target)
  cmake_parse_arguments(R "" "MODULE;NAME;DIR" "DEPENDS;FILES" ${ARGN})
  if(NOT R_MODULE OR NOT R_DIR OR NOT R_NAME)
    message(FATAL_ERROR "vln_add_resources: MODULE, NAME and DIR are required")
  endif()
  get_filename_component(dir ${R_DIR} ABSOLUTE)
  if(R_FILES)
    set(files ${R_FILES})
  else()
    file(GLOB_RECURSE files RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*)
  endif()
  string(TOLOWER ${R_MODULE} module_lower)
  set(seen "")
  set(entries "")
  set(deps ${R_DEPENDS})
  foreach(f ${files})
    string(TOLOWER ${f} alias)
    if(alias IN_LIST seen)
      message(FATAL_ERROR "vln_add_resources: ${f} differs from another file of ${R_MODULE} only in case")
    endif()
    list(APPEND seen ${alias})
    string(APPEND entries "    <file alias=\"${alias}\">${f}</file>\n")
    list(APPEND deps ${dir}/${f})
  endforeach()
  set(name ${R_NAME})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(CONFIGURE OUTPUT ${out}.gresource.xml CONTENT
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/vln/pages/${module_lower}\">\n${entries}  </gresource>\n</gresources>\n")
  file(CONFIGURE OUTPUT ${out}.h CONTENT
    "// Generated: a resource bundle of ${R_MODULE}.\n#pragma once\n#include <gio/gio.h>\n#ifdef __cplusplus\nextern \"C\" {\n#endif\nGResource* ${name}_get_resource(void);\nvoid ${name}_register_resource(void);\n#ifdef __cplusplus\n}\n#endif\n// Registers the bundle with GLib (once) and answers it.\nstatic inline GResource* ${name}_bundle(void) {\n  static GResource* bundle = NULL;\n  if (!bundle) {\n    ${name}_register_resource();\n    bundle = ${name}_get_resource();\n  }\n  return bundle;\n}\n")
  find_program(VLN_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  add_custom_command(
    OUTPUT ${out}.c
    COMMAND ${VLN_GLIB_COMPILE_RESOURCES} --sourcedir=${dir} --target=${out}.c --generate-source
            --manual-register --c-name ${name} ${out}.gresource.xml
    DEPENDS ${out}.gresource.xml ${deps}
    COMMENT "Compiling the resources ${name} of ${R_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.c ${out}.h)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# vln_add_web_pages(<target> MODULE <Module> DIR <folder>)
# The pages under <folder> as the bundle vln_pages_<Module> (header vln_pages_<Module>.h), served
# once the module has called web::RegisterPages("<Module>", vln_pages_<Module>_bundle()).
function(vln_add_web_pages target)
  cmake_parse_arguments(P "" "MODULE;DIR" "" ${ARGN})
  if(NOT P_MODULE OR NOT P_DIR)
    message(FATAL_ERROR "vln_add_web_pages: MODULE and DIR are required")
  endif()
  vln_add_resources(${target} MODULE ${P_MODULE} NAME vln_pages_${P_MODULE} DIR ${P_DIR})
endfunction()

# The one place of the page scripts and pages that several modules' bundles share.
set(VLN_SHARED_PAGES_DIR ${PROJECT_SOURCE_DIR}/Programs/Applications/VLNWindow/pages)

# vln_stage_pages(<out-var> DIR <pages folder> [SHARED <file under the shared pages>...])
# Stages a bundle's pages at configure time: every file of <pages folder> (its tests/ and
# CMakeLists.txt left out) and the named shared files, flat beside them. A page of the module
# with the name of a shared file is an error. Answers the staged folder.
function(vln_stage_pages out)
  cmake_parse_arguments(S "" "DIR;NAME" "SHARED" ${ARGN})
  if(NOT S_NAME)
    set(S_NAME pages)
  endif()
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}_stage)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  set(own "")
  if(S_DIR)
    file(GLOB_RECURSE own RELATIVE ${S_DIR} CONFIGURE_DEPENDS ${S_DIR}/*)
    list(FILTER own EXCLUDE REGEX "^tests/|CMakeLists.txt$")
    foreach(f ${own})
      configure_file(${S_DIR}/${f} ${stage}/${f} COPYONLY)
    endforeach()
  endif()
  foreach(f ${S_SHARED})
    get_filename_component(leaf ${f} NAME)
    if(leaf IN_LIST own)
      message(FATAL_ERROR "vln_stage_pages: ${leaf} is a page of its own and a shared page")
    endif()
    if(NOT EXISTS ${VLN_SHARED_PAGES_DIR}/${f})
      message(FATAL_ERROR "vln_stage_pages: no shared page ${f}")
    endif()
    configure_file(${VLN_SHARED_PAGES_DIR}/${f} ${stage}/${leaf} COPYONLY)
  endforeach()
  set(${out} ${stage} PARENT_SCOPE)
endfunction()

# vln_add_layer_icons(<target> MODULE <Module> ICONS <file name>=<rrggbb>[:<label>] ...)
# Generates the icons at build time (vln_layericongen) and links them into <target> as
# resources of <Module>: res://app/<Module>/<file name>, once vln_layericons_<Module>_bundle()
# of the generated header vln_layericons_<Module>.h has been called.
function(vln_add_layer_icons target)
  cmake_parse_arguments(L "" "MODULE" "ICONS" ${ARGN})
  if(NOT L_MODULE OR NOT L_ICONS)
    message(FATAL_ERROR "vln_add_layer_icons: MODULE and ICONS are required")
  endif()
  set(name vln_layericons_${L_MODULE})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(files "")
  set(made "")
  foreach(look ${L_ICONS})
    string(REGEX REPLACE "=.*$" "" file ${look})
    list(APPEND files ${file})
    list(APPEND made ${dir}/${file})
  endforeach()
  add_custom_command(OUTPUT ${made}
    COMMAND vln_layericongen ${dir} ${L_ICONS}
    DEPENDS vln_layericongen
    COMMENT "Generating the layer icons of ${L_MODULE}"
    VERBATIM)
  vln_add_resources(${target} MODULE ${L_MODULE} NAME ${name} DIR ${dir} FILES ${files}
    DEPENDS ${made})
endfunction()

# vln_add_module(<Name> SOURCES <files...> LIBS <libs...>
#                [PAGES <folder>] [SHARED_PAGES <files of the shared pages>...]
#                [LAYER_ICONS <file>=<rrggbb>[:<label>]...] [KEEP_LOADED])
# Builds an in-process server <Name>.so (no "lib" prefix) into the staged System folder. It
# exports DllGetClassObject, DllRegisterServer, DllUnregisterServer and DllCanUnloadNow only
# (platform/com/module.h defines them), and after every build regmodule records its classes
# in the staged tree's class hive.
# PAGES bundles the module's pages with the named shared pages (vln_pages_<Name>.h); the
# module links the browser host and, like every module that has started GTK or WebKit, which
# cannot be unloaded cleanly, stays in the process once loaded (KEEP_LOADED says so for a module
# without pages). LAYER_ICONS generates its map icons (vln_layericons_<Name>.h).
function(vln_add_module name)
  cmake_parse_arguments(M "KEEP_LOADED" "PAGES" "SOURCES;LIBS;SHARED_PAGES;LAYER_ICONS" ${ARGN})
  set(exports ${CMAKE_BINARY_DIR}/vln_module_exports.map)
  file(CONFIGURE OUTPUT ${exports} CONTENT
    "{\n  global:\n    DllGetClassObject;\n    DllRegisterServer;\n    DllUnregisterServer;\n    DllCanUnloadNow;\n  local:\n    *;\n};\n")
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY $<1:${VLN_STAGE_DIR}/System>
    LINK_DEPENDS ${exports})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE vln_classreg ${M_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
  if(M_PAGES OR M_SHARED_PAGES)
    vln_stage_pages(stage DIR ${M_PAGES} SHARED ${M_SHARED_PAGES})
    vln_add_web_pages(${name} MODULE ${name} DIR ${stage})
    target_link_libraries(${name} PRIVATE vln_web)
    set(M_KEEP_LOADED TRUE)
  endif()
  if(M_LAYER_ICONS)
    vln_add_layer_icons(${name} MODULE ${name} ICONS ${M_LAYER_ICONS})
  endif()
  if(M_KEEP_LOADED)
    target_link_options(${name} PRIVATE "LINKER:-z,nodelete")
  endif()
  add_dependencies(${name} regmodule)
  add_custom_command(TARGET ${name} POST_BUILD
    # Registration loads and unloads the module; leaks of libraries it pulled in are reported
    # after they are gone, where no suppression can name them, so the step checks none.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 --
            $<TARGET_FILE:regmodule> --root ${VLN_STAGE_DIR} $<TARGET_FILE:${name}>
    COMMENT "Registering ${name}.so in the staged tree"
    VERBATIM)
endfunction()

# vln_add_library(<name> [PUBLISHED] SOURCES <files...> [PUBLIC <libs...>] [PRIVATE <libs...>])
# A static library of a module. PUBLISHED marks code that the module lends to other modules
# (tools/checks/tree_rules.py lets other modules include the headers of its folder, and the
# library hands its include root on); any other library is the module's own (PRIVATE include
# root).
function(vln_add_library name)
  cmake_parse_arguments(L "PUBLISHED" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(NOT L_PUBLISHED)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY VLN_PUBLISHED_FOLDERS ${folder})
  endif()
endfunction()

# vln_add_fuzzer(<name> SOURCES <files...> LIBS <libs...> [DEFINES <d>...] INPUTS <folders...>)
# A parser's fuzz target: SOURCES define LLVMFuzzerTestOneInput (and may define VlnFuzzSeeds,
# seeds made in the process by our own encoders). Every build gets the unit test
# <name>_replay_test, which runs the seeds and every file under INPUTS (seed corpora and the
# crash fixtures found before) through the entry; with -DVLN_FUZZ=ON (clang) also the libFuzzer
# program <name> (which writes its seeds into $VLN_FUZZ_WRITE_SEEDS when that is set) and
# fuzz-targets/<name>.target in the build folder, which scripts/fuzz reads.
function(vln_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;DEFINES;INPUTS" ${ARGN})
  set(inputs "")
  foreach(dir ${F_INPUTS})
    get_filename_component(abs ${dir} ABSOLUTE)
    list(APPEND inputs ${abs})
  endforeach()
  list(JOIN inputs ":" inputs_text)
  if(VLN_TESTS)
    vln_add_test(${name}_replay_test LABEL unit
      SOURCES ${F_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testing/fuzz_replay.cpp
      LIBS ${F_LIBS})
    target_compile_definitions(${name}_replay_test PRIVATE ${F_DEFINES}
      VLN_FUZZ_INPUTS="${inputs_text}" VLN_FUZZ_NAME="${name}" VLN_FUZZ_NAME_ID=${name})
  endif()
  if(VLN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "VLN_FUZZ needs clang (CXX=clang++)")
    endif()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testing/fuzz_seed_writer.cpp)
    target_compile_definitions(${name} PRIVATE ${F_DEFINES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # What scripts/fuzz runs: the program and the folders its replay test reads.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.target
      CONTENT "$<TARGET_FILE:${name}>\n${inputs_text}\n")
  endif()
endfunction()

# vln_add_plugin_icon(<target> NAME <Plugin> COLOUR <rrggbb>)
# Generates the plug-in's icon <stage>/Plugins/<Plugin>/<Plugin>.ico with vlnwindow_icongen
# (the program refuses a plug-in record without its icon) as the target <target>, built with
# everything.
function(vln_add_plugin_icon target)
  cmake_parse_arguments(I "" "NAME;COLOUR" "" ${ARGN})
  if(NOT I_NAME OR NOT I_COLOUR)
    message(FATAL_ERROR "vln_add_plugin_icon(${target}): NAME and COLOUR are required")
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND vlnwindow_icongen ${VLN_STAGE_DIR}/Plugins ${I_NAME}=${I_COLOUR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS vlnwindow_icongen
    COMMENT "Generating the ${I_NAME} plug-in's icon"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
