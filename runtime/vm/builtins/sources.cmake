list(APPEND VM_SOURCES
    builtins/BigInteger.cpp
    builtins/DoubleDigitGenerator.cpp
    builtins/E4XServices.cpp
)
