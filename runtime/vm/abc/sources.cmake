list(APPEND VM_SOURCES
    abc/AbcReader.cpp
    abc/BlockLoading.cpp
)
