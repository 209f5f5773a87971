// LeakSanitizer's built-in suppressions for the test programs (read at start-up in sanitizer
// builds; an unused function elsewhere). The JPEG XR library keeps its strip decoder's tables when a
// damaged image body fails to decode, and releasing the decoder does not free them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libjpegxr.so\n";
}
