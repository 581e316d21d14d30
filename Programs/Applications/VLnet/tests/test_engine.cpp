// An engine library of an old version, for the starter's browser check.
extern "C" __attribute__((visibility("default"))) unsigned webkit_get_major_version() { return 2; }
extern "C" __attribute__((visibility("default"))) unsigned webkit_get_minor_version() { return 10; }
extern "C" __attribute__((visibility("default"))) unsigned webkit_get_micro_version() { return 4; }
