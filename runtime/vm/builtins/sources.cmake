list(APPEND VM_SOURCES
    builtins/Amf.cpp
    builtins/BigInteger.cpp
    builtins/BuiltinTraits.cpp
    builtins/CallStackNode.cpp
    builtins/CatchTable.cpp
    builtins/ClassCreation.cpp
    builtins/DoubleDigitGenerator.cpp
    builtins/E4XServices.cpp
    builtins/ErrorObject.cpp
    builtins/FunctionObject.cpp
    builtins/MethodClosure.cpp
    builtins/ObjectIndexAccess.cpp
    builtins/ScopeChain.cpp
)
