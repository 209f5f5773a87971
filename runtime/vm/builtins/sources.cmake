list(APPEND VM_SOURCES
    builtins/BigInteger.cpp
    builtins/BuiltinTraits.cpp
    builtins/DoubleDigitGenerator.cpp
    builtins/E4XServices.cpp
)
