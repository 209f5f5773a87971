list(APPEND VM_TEST_SOURCES
    builtins/ArrayNativesTest.cpp
    builtins/ArrayObjectTest.cpp
    builtins/BigIntegerTest.cpp
    builtins/ClassCreationTest.cpp
    builtins/DoubleDigitGeneratorTest.cpp
    builtins/FunctionObjectTest.cpp
    builtins/ScopeChainTest.cpp
)
