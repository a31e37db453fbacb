// Through the driver manager, LeakSanitizer's exit scan may meet a stale
// entry of the dynamic TLS of the library unixODBC loaded and stop with a
// fault of its own; a calls program linked with this file through libodbc
// has it walk static TLS only. Leaks are still checked.
#if defined(__SANITIZE_ADDRESS__)
// The runtime's hook, found by its name: declared here, as no header of
// ours has it.
extern "C" const char *__asan_default_options();
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
