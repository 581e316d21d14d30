if(NOT VLN_TESTS)
  return()
endif()

vln_add_test(web_wire_test LABEL unit SOURCES tests/wire_test.cpp fuzz/wire_fuzz_entry.cpp
  LIBS vln_web_wire)

vln_add_test(web_peer_test LABEL unit SOURCES tests/peer_test.cpp LIBS vln_web_native)

vln_add_test(web_bridge_test LABEL unit SOURCES tests/bridge_test.cpp
  LIBS vln_web_native vln_web_script vln_core)

pkg_check_modules(VLN_WEB_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
vln_add_test(web_host_test LABEL gui SOURCES tests/host_test.cpp
  LIBS vln_web_pagehost vln_web_script vln_core vln_ui PkgConfig::VLN_WEB_HTTPLIB)
vln_add_web_pages(web_host_test MODULE WebTest DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/pages)
add_dependencies(web_host_test vln_web_extension)
