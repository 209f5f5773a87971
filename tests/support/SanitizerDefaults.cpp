// The sanitizers' default options for the test programs, read by the sanitizer runtimes at start-up
// (unused functions in other builds). They sit here rather than in the tests' environment so that
// every sanitizer gets its own, whichever way a test is started. jxrlib, whose decoder leaked on
// damaged files, runs in the JPEG XR helper process: no leak of it needs suppressing.
// The leak check does not follow the threads' dynamic TLS blocks (intercept_tls_get_addr=0): this
// runtime misreads those of the GL driver, which is loaded at run time, and the check then crashed at
// exit now and then (a block at a bogus address); none of our allocations is held only there. The
// program the tests start (platform/ios/app) is built with these defaults too.

extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=0:detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
