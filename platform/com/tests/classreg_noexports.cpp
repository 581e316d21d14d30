// A shared object that loads but is no module: it lacks the module exports.
extern "C" __attribute__((visibility("default"))) int VlnClassregNoExports() { return 42; }
