// Built into every program of a sanitizer build: options the sanitizer's
// runtime reads before anything else runs. The environment's ASAN_OPTIONS
// still come after these and win.
//
// intercept_tls_get_addr=0: up to GCC 13 the runtime's __tls_get_addr
// interceptor takes a dynamic thread-local block whose start lies 16 bytes
// past a 4 KB boundary for one with a glibc 2.19 header, and reads two words
// before it as the block's place and size. Glibc has had no such header
// since 2.25, so once in a while (depending on where malloc put the block)
// the leak check at exit scans a range that is not memory: "Tracer caught
// signal 11", "LeakSanitizer has encountered a fatal error", after every
// test had passed. Without the interceptor the leak check reads the
// thread-local blocks as glibc itself lays them out.
extern "C" __attribute__((used, visibility("default"), no_sanitize("address", "undefined")))
const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
