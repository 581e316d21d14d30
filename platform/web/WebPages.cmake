# vln_add_web_pages(<target> MODULE <Module> DIR <folder>)
# Compiles every file under <folder> into a GResource bundle linked into <target>. The pages are
# then served as res://app/<Module>/<file> (module and file names compared without case) once
# the module has called web::RegisterPages("<Module>", vln_pages_<Module>_bundle()) once; the
# helper declares that function in the generated header vln_pages_<Module>.h.
function(vln_add_web_pages target)
  cmake_parse_arguments(P "" "MODULE;DIR" "" ${ARGN})
  if(NOT P_MODULE OR NOT P_DIR)
    message(FATAL_ERROR "vln_add_web_pages: MODULE and DIR are required")
  endif()
  get_filename_component(dir ${P_DIR} ABSOLUTE)
  file(GLOB_RECURSE files RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*)
  string(TOLOWER ${P_MODULE} module_lower)
  set(seen "")
  set(entries "")
  set(deps "")
  foreach(f ${files})
    string(TOLOWER ${f} alias)
    if(alias IN_LIST seen)
      message(FATAL_ERROR "vln_add_web_pages: ${f} differs from another page of ${P_MODULE} only in case")
    endif()
    list(APPEND seen ${alias})
    string(APPEND entries "    <file alias=\"${alias}\">${f}</file>\n")
    list(APPEND deps ${dir}/${f})
  endforeach()
  set(name vln_pages_${P_MODULE})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(CONFIGURE OUTPUT ${out}.gresource.xml CONTENT
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/vln/pages/${module_lower}\">\n${entries}  </gresource>\n</gresources>\n")
  file(CONFIGURE OUTPUT ${out}.h CONTENT
    "// Generated: the page bundle of ${P_MODULE}.\n#pragma once\n#include <gio/gio.h>\n#ifdef __cplusplus\nextern \"C\" {\n#endif\nGResource* ${name}_get_resource(void);\nvoid ${name}_register_resource(void);\n#ifdef __cplusplus\n}\n#endif\n// Registers the bundle with GLib (once) and answers it.\nstatic inline GResource* ${name}_bundle(void) {\n  static GResource* bundle = NULL;\n  if (!bundle) {\n    ${name}_register_resource();\n    bundle = ${name}_get_resource();\n  }\n  return bundle;\n}\n")
  find_program(VLN_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  add_custom_command(
    OUTPUT ${out}.c
    COMMAND ${VLN_GLIB_COMPILE_RESOURCES} --sourcedir=${dir} --target=${out}.c --generate-source
            --manual-register --c-name ${name} ${out}.gresource.xml
    DEPENDS ${out}.gresource.xml ${deps}
    COMMENT "Compiling the pages of ${P_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.c ${out}.h)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
