# The wire decoder's fuzzer. Build with clang and -DVLN_FUZZ=ON, write the seeds with
#   web_wire_fuzz_seeds corpus && web_wire_fuzz corpus
# A crash input goes into fuzz/fixtures/ (replayed by web_wire_test) with the fix.
add_executable(web_wire_fuzz_seeds EXCLUDE_FROM_ALL fuzz/write_seeds.cpp fuzz/wire_fuzz_entry.cpp)
target_include_directories(web_wire_fuzz_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(web_wire_fuzz_seeds PRIVATE vln_web_wire)
if(VLN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VLN_FUZZ needs clang (CXX=clang++)")
  endif()
  add_executable(web_wire_fuzz fuzz/wire_fuzz_target.cpp fuzz/wire_fuzz_entry.cpp)
  target_include_directories(web_wire_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(web_wire_fuzz PRIVATE vln_web_wire)
  target_link_options(web_wire_fuzz PRIVATE -fsanitize=fuzzer)
endif()
