list(APPEND VM_SOURCES
    exec/CompiledEntry.cpp
    exec/ExecutionManager.cpp
    exec/InterfaceDispatch.cpp
)
