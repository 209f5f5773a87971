list(APPEND VM_SOURCES
    builtins/xml/XmlNode.cpp
    builtins/xml/XmlParser.cpp
    builtins/xml/XmlScanner.cpp
    builtins/xml/XmlSerializer.cpp
    builtins/xml/XmlText.cpp
)
