list(APPEND FOUNDATION_SOURCES
    memory/FixedAlloc.cpp
    memory/FixedMalloc.cpp
    memory/GC.cpp
    memory/GCEnterFrame.cpp
    memory/GCHeap.cpp
    memory/GCHeapConfig.cpp
    memory/GCLog.cpp
    memory/HeapPartition.cpp
    memory/HeapThreadContext.cpp
    memory/MemoryProfiler.cpp
    memory/RuntimeMalloc.cpp
    memory/SysAlloc.cpp
    memory/VirtualMemory.cpp
)
