// The sanitizers' default options and LeakSanitizer's suppressions for the test programs, read by
// the sanitizer runtimes at start-up (unused functions in other builds). They sit here rather than
// in the tests' environment so that every sanitizer gets its own, whichever way a test is started.
// The JPEG XR library keeps its strip decoder's tables when a damaged image body fails to decode,
// and releasing the decoder does not free them.

extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=0:detect_leaks=1:allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

extern "C" const char* __lsan_default_suppressions() { return "leak:libjpegxr.so\n"; }
