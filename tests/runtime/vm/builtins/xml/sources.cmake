list(APPEND VM_TEST_SOURCES
    builtins/xml/XmlNodeTest.cpp
    builtins/xml/XmlParserTest.cpp
    builtins/xml/XmlScannerTest.cpp
    builtins/xml/XmlSerializerTest.cpp
)
