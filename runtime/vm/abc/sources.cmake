list(APPEND VM_SOURCES
    abc/AbcReader.cpp
    abc/AotInfoRecord.cpp
    abc/CodeBuffer.cpp
    abc/LibraryBinding.cpp
    abc/PoolEnv.cpp
    abc/PoolObject.cpp
)
