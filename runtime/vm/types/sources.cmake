list(APPEND VM_SOURCES
    types/DeclaringScopeStage.cpp
    types/Domain.cpp
    types/DomainEnv.cpp
    types/MethodDebugInfo.cpp
    types/MethodEnv.cpp
    types/MethodFilterRule.cpp
    types/MethodFrame.cpp
    types/MethodInfo.cpp
    types/Multiname.cpp
    types/MultinameTable.cpp
    types/Namespace.cpp
    types/RandomEvictionCache.cpp
    types/Toplevel.cpp
    types/Traits.cpp
    types/VTable.cpp
)
