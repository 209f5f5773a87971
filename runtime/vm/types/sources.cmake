list(APPEND VM_SOURCES
    types/Multiname.cpp
    types/MultinameTable.cpp
    types/Namespace.cpp
)
