list(APPEND VM_SOURCES
    exec/ExecutionManager.cpp
    exec/InterfaceDispatch.cpp
)
