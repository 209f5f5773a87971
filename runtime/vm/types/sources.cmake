list(APPEND VM_SOURCES
    types/Domain.cpp
    types/MethodInfo.cpp
    types/Multiname.cpp
    types/MultinameTable.cpp
    types/Namespace.cpp
    types/RandomEvictionCache.cpp
    types/Toplevel.cpp
    types/Traits.cpp
)
