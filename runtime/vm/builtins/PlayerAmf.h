#pragma once

#include "runtime/vm/builtins/Amf.h"

namespace mvmplus {

// What the player's AMF hooks ask of the player: the movie-file version of its content (9 and lower
// count as older content) and its API classes (movie clips and XML documents).
class AmfPlayerServices {
public:
    virtual int32_t contentVersion() = 0;
    virtual bool isMovieClip(BaseObject* object) = 0;
    virtual bool isXmlDocument(BaseObject* object) = 0;
    // A new XML document made from the text.
    virtual Atom newXmlDocument(String* text) = 0;

protected:
    ~AmfPlayerServices() = default;
};

// The player's writer: the writer hook maps movie clips to undefined, XML documents to marker 7
// and, in older content, a Dictionary to a plain object body; the AMF0 strict-array query answers
// what it was made with (false for the byte-stream writer, the codec's flag for the net encoder).
class PlayerAmfSerializer : public AmfSerializer {
public:
    PlayerAmfSerializer(Toplevel* toplevel, DataOutput* destination, AmfPlayerServices* services, bool strictArrays);

    bool writeHook(Atom value) override;
    bool allowsStrictArrays() override { return m_strictArrays; }

protected:
    bool isMovieClip(BaseObject* object) override { return m_services->isMovieClip(object); }
    bool isXmlDocument(BaseObject* object) override { return m_services->isXmlDocument(object); }

private:
    AmfPlayerServices* m_services;
    bool m_strictArrays;
};

// The player's reader: marker 7 makes an XML document; in older content the vector and dictionary
// markers (13 to 17) raise RangeError 2006.
class PlayerAmfDeserializer : public AmfDeserializer {
public:
    PlayerAmfDeserializer(Toplevel* toplevel, DataInput* source, AmfPlayerServices* services);

    bool readHook(uint8_t marker, Atom& result) override;

protected:
    Atom newXmlDocument(String* text) override { return m_services->newXmlDocument(text); }

private:
    AmfPlayerServices* m_services;
};

// The player toplevel's readObject and writeObject for one call: encodings below 3 go to the AMF0
// reader or writer, 3 to the AMF3 ones; the byte-stream writer never writes strict arrays.
Atom playerReadObject(Toplevel* toplevel, AmfPlayerServices* services, uint32_t objectEncoding, DataInput* source);
void playerWriteObject(
    Toplevel* toplevel, AmfPlayerServices* services, uint32_t objectEncoding, DataOutput* destination, Atom value);

} // namespace mvmplus
