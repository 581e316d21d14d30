# The wire decoder's fuzz target (vln_add_fuzzer): its replay test runs the encoder's seeds and
# the crash fixtures of fuzz/fixtures/ in every build; with clang and -DVLN_FUZZ=ON also the
# libFuzzer program. Corpus seeds as files: web_wire_fuzz_seeds corpus && web_wire_fuzz corpus
add_executable(web_wire_fuzz_seeds EXCLUDE_FROM_ALL fuzz/write_seeds.cpp fuzz/wire_fuzz_entry.cpp)
target_link_libraries(web_wire_fuzz_seeds PRIVATE vln_web_wire)
vln_add_fuzzer(web_wire_fuzz SOURCES fuzz/wire_fuzz_target.cpp fuzz/wire_fuzz_entry.cpp
  LIBS vln_web_wire INPUTS fuzz/fixtures)
