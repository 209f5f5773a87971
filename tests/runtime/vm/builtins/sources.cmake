list(APPEND VM_TEST_SOURCES
    builtins/ArrayNativesTest.cpp
    builtins/ByteArrayBufferTest.cpp
    builtins/ByteArrayCompressionTest.cpp
    builtins/DataStreamTest.cpp
    builtins/ArrayObjectTest.cpp
    builtins/DateTimeTest.cpp
    builtins/FunctionObjectTest.cpp
    builtins/MathNativesTest.cpp
    builtins/UriCodingTest.cpp
    builtins/xml/XmlNodeTest.cpp
    builtins/xml/XmlParserTest.cpp
    builtins/xml/XmlScannerTest.cpp
    builtins/xml/XmlSerializerTest.cpp
)
