#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class StringRep16;
struct NativeCallInfo;

// A node of the older model's XML tree (a collected object; every pointer store goes through the
// barrier). The node has either a name or a value, held in `text`: the string itself, or, with a
// slice, the units [sliceStart, sliceStart + sliceLength) of a parsed source that the node shares.
// Children are kept in a guarded list and also linked as a sibling chain; in content of version 5
// the declaration nodes (types 4 and 5) stay in the list but out of the chain. The script object
// standing for the node (its wrapper, kind 11 "XMLNode", or 10 for a document) is made on first
// need; it and the node refer to each other.
class XMLNodeRecord : public tbgc::GCVirtualObject {
public:
    enum TextRole : uint8_t { kNoText = 0, kNameText = 1, kValueText = 2, kUndecodedValue = 3 };
    enum NodeType : uint8_t { kElement = 1, kText = 3, kXmlDeclaration = 4, kDocumentType = 5 };

    XMLNodeRecord(uint8_t type, int32_t sliceStart, int32_t sliceLength, StringRep16* text, ClassicPlayer* player,
        ScriptObject* wrapper);
    ~XMLNodeRecord() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    // A node (without a wrapper unless one is given).
    static XMLNodeRecord* create(ClassicPlayer& player, uint8_t type, int32_t sliceStart, int32_t sliceLength,
        StringRep16* text, ScriptObject* wrapper = nullptr);

    ClassicPlayer& player() const { return *m_player; }
    uint8_t nodeType() const { return m_nodeType; }
    uint8_t textRole() const { return m_textRole; }
    XMLNodeRecord* parent() const { return m_parent; }
    XMLNodeRecord* firstChild() const { return m_firstChild; }
    XMLNodeRecord* nextSibling() const { return m_nextSibling; }
    XMLNodeRecord* previousSibling() const { return m_previousSibling; }
    XMLNodeRecord* lastChild() const;
    uint32_t childCount() const { return m_children.length(); }
    XMLNodeRecord* childAt(uint32_t index) const { return m_children.get(index); }
    bool isHidden() const { return m_nodeType == kXmlDeclaration || m_nodeType == kDocumentType; }

    // Tree operations; those that would make a cycle or name a node of another parent do nothing.
    void appendChild(XMLNodeRecord* child);
    void insertBefore(XMLNodeRecord* child, XMLNodeRecord* refChild);
    void removeChild(XMLNodeRecord* child);
    void removeAllChildren();
    XMLNodeRecord* clone(bool deep) const;

    // Names and values: true with the text in out (a new string of a slice). Reading an undecoded
    // value decodes it once and keeps the result.
    bool getNodeName(StringRep16** out);
    bool getNodeValue(StringRep16** out);
    bool getPrefix(StringRep16** out);
    bool getLocalName(StringRep16** out);
    bool getNamespaceURI(StringRep16** out);
    // The units of the name without making a string; false when the node has none.
    bool nameUnits(const char16_t** units, int32_t* length) const;
    // The new name or value (role 1 or 2, no slice; a new name drops the cached prefix, local name
    // and namespace).
    void setNodeName(StringRep16* name);
    void setNodeValue(StringRep16* value);

    // Attributes: a plain object of name -> value members, made on first need.
    ScriptObject* getAttributes();
    ScriptObject* attributesIfAny() const { return m_attributes; }
    bool getAttribute(StringRep16* name, StringRep16** out) const;
    // The attributes become a new object holding every member of the given one (none for null).
    void setAttributesFrom(ScriptObject* source);

    // The namespace a prefix has here (declarations searched up to the root; out unchanged when
    // none), and the prefix of a namespace (null when none).
    void getNamespaceForPrefix(const StringRep16* prefix, StringRep16** out) const;
    StringRep16* getPrefixForNamespace(const StringRep16* uri) const;

    // The wrapper (with create, made when missing; never for a declaration node outside version 5).
    ScriptObject* getWrapper(bool create);
    void setWrapper(ScriptObject* wrapper);
    // The script array of the children, kept in step with them from its first read.
    ScriptObject* getChildNodes();

    // The node as XML text (no indentation), appended.
    void serialize(std::u16string& buffer);
    // The node's text and what it holds (slice start and length 0: the string itself).
    void setText(StringRep16* text, uint8_t role, int32_t sliceStart, int32_t sliceLength);

protected:
    // Empties the node for a parse: links, children, attributes and caches dropped, the text
    // replaced (role 0, no slice).
    void resetForParse(StringRep16* source);
    ClassicPlayer* m_player;

private:
    void linkAt(uint32_t index);
    XMLNodeRecord* copyNode() const;
    bool serializeStart(std::u16string& buffer);
    void serializeEnd(std::u16string& buffer) const;
    void refreshChildNodes();
    bool isSelfOrAncestor(const XMLNodeRecord* node) const;
    bool readText(StringRep16** out) const;
    void clearCaches();
    void storeNode(XMLNodeRecord** slot, XMLNodeRecord* node);
    void storeString(StringRep16** slot, StringRep16* string);
    void storeObject(ScriptObject** slot, ScriptObject* object);

    XMLNodeRecord* m_nextSibling = nullptr;
    XMLNodeRecord* m_previousSibling = nullptr;
    XMLNodeRecord* m_parent = nullptr;
    XMLNodeRecord* m_firstChild = nullptr;
    ScriptObject* m_attributes = nullptr;
    StringRep16* m_text = nullptr;
    int32_t m_sliceStart = 0;
    int32_t m_sliceLength = 0;
    uint8_t m_textRole = kNoText;
    uint8_t m_nodeType;
    StringRep16* m_prefixCache = nullptr;
    StringRep16* m_localNameCache = nullptr;
    StringRep16* m_namespaceCache = nullptr;
    ScriptObject* m_childNodesArray = nullptr;
    ScriptObject* m_wrapper = nullptr;
    mvmplus::GCList<XMLNodeRecord> m_children;
};

// A document: the root node of a tree with the declarations, the send options and the status of
// its last parse. The document node has type 1 and no name, so it serialises as its children.
class XMLDocumentRecord : public XMLNodeRecord {
public:
    // Status codes of a parse: 0 complete, -2 to -8 from the token reader, -9 an element not closed,
    // -10 an end tag that closes nothing open.
    static constexpr int32_t kUnclosedElement = -9;
    static constexpr int32_t kMismatchedEndTag = -10;

    // A document of the source (parsed at once when not empty); wrapper may be null.
    XMLDocumentRecord(StringRep16* source, ClassicPlayer* player, ScriptObject* wrapper);
    ~XMLDocumentRecord() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    static XMLDocumentRecord* create(ClassicPlayer& player, StringRep16* source, ScriptObject* wrapper);

    // Replaces the children and declarations by the tree of the source.
    void parseXML(StringRep16* source);
    int32_t getStatus() const { return m_status; }
    void setStatus(int32_t status) { m_status = status; }
    // The document's own choice, else its prototype's "ignoreWhite" member.
    bool getIgnoreWhite();
    void setIgnoreWhite(bool on) { m_ignoreWhiteState = on ? 0 : 1; }
    // The assigned content type, else (version 6 and later) the prototype's, else the form type.
    StringRep16* getContentType();
    void setContentType(StringRep16* type);
    StringRep16* xmlDecl() const { return m_xmlDecl; }
    StringRep16* docTypeDecl() const { return m_docTypeDecl; }
    void setXmlDecl(StringRep16* text);
    void setDocTypeDecl(StringRep16* text);
    // Null while never assigned.
    const uint8_t* loaded() const { return m_loaded; }
    void setLoaded(bool loaded);
    // The declarations, then the tree.
    void serializeDocument(std::u16string& buffer);

private:
    void applyIdRule(XMLNodeRecord* element);

    int32_t m_ignoreWhiteState = 2;
    uint8_t m_contentTypeUnset = 1;
    StringRep16* m_contentType = nullptr;
    StringRep16* m_xmlDecl = nullptr;
    StringRep16* m_docTypeDecl = nullptr;
    uint8_t* m_loaded = nullptr;
    int32_t m_status = 0;
};

// The node of a value holding an XML or XMLNode object, else null; the document of an XML object.
XMLNodeRecord* xmlNodeOf(ScriptAtom value);
XMLDocumentRecord* xmlDocumentOf(ScriptAtom value);

// XML and XMLNode (class 253): 0 the XMLNode constructor, 1 cloneNode, 2 removeNode, 3 insertBefore,
// 4 appendChild, 5 hasChildNodes, 6 toString, 7 getNamespaceForPrefix, 8 getPrefixForNamespace,
// 9 the XML constructor, 10 createElement, 11 createTextNode, 12 parseXML, 13 the LoadVars
// constructor. Calls on values holding no node do nothing.
void xmlClassRoutine(NativeCallInfo* info);
// Installs the node property list (and for a document the document list first) on the wrapper's
// prototype, once per prototype.
void installXmlProperties(ScriptObject* wrapper, bool document);

} // namespace tapestry
