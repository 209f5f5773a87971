list(APPEND VM_SOURCES
    exec/ExecutionManager.cpp
)
