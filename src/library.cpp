// The shared library's own translation unit. All code lives in the module
// archives linked whole into libqvsf.so; this file only gives the target a
// source of its own and names the library version for tools that ask.
extern "C" __attribute__((visibility("default"))) const char qvsf_version[] = "0.1";
