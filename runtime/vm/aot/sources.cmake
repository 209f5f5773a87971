list(APPEND VM_SOURCES
    aot/CompiledEntry.cpp
)
