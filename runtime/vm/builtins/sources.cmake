list(APPEND VM_SOURCES
    builtins/BigInteger.cpp
    builtins/BooleanClass.cpp
    builtins/BuiltinTraits.cpp
    builtins/CallStackNode.cpp
    builtins/CatchTable.cpp
    builtins/ClassClass.cpp
    builtins/ClassCreation.cpp
    builtins/ClassObjectNatives.cpp
    builtins/DoubleDigitGenerator.cpp
    builtins/E4XServices.cpp
    builtins/FunctionObject.cpp
    builtins/JSONClass.cpp
    builtins/ObjectEncodingClass.cpp
    builtins/ObjectIndexAccess.cpp
    builtins/ScopeChain.cpp
)
