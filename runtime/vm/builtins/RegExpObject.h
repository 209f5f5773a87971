#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class ArrayObject;
class RegexEngine;

// Owns one compiled pattern; shared by the RegExp objects made from it, their copies and the
// core's pattern cache, and freed with the last reference.
class RegExpHolder final : public tbgc::RCObject {
public:
    explicit RegExpHolder(RegexEngine* engine)
        : m_engine(engine)
    {
    }
    ~RegExpHolder() override;
    RegexEngine* engine() const { return m_engine; }

private:
    RegexEngine* m_engine;
};

// A subject as the engines see it: its UTF-8 bytes, with a translation between string indexes and
// byte offsets that walks on from the position translated last. A 4-byte sequence stands for a
// surrogate pair, two string indexes. Identity for an all-ASCII subject.
class RegexSubject {
public:
    explicit RegexSubject(String* subject);
    RegexSubject(const RegexSubject&) = delete;
    RegexSubject& operator=(const RegexSubject&) = delete;

    String* string() const { return m_string; }
    const char* bytes() const { return m_buffer.data(); }
    int32_t byteLength() const { return m_buffer.length(); }
    // Positions past the end stay past the end by the same amount.
    int32_t byteOffsetOf(int32_t index);
    int32_t indexOf(int32_t byteOffset);
    // A new string of the bytes [start, end).
    String* text(int32_t start, int32_t end) const;
    // The byte length of the UTF-8 sequence at a byte offset (at least 1).
    int32_t sequenceLength(int32_t byteOffset) const;

private:
    String* m_string;
    Utf8StringBuffer m_buffer;
    bool m_ascii;
    int32_t m_lastIndex = 0;
    int32_t m_lastByte = 0;
};

// An instance of RegExp: its source, the compiled pattern it shares, the flags read from the
// flag text and the position where a global exec goes on.
class RegExpObject : public BaseObject {
public:
    RegExpObject(VTable* vtable, BaseObject* delegate);
    ~RegExpObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Sets the pattern from source and flags (flags null: taken from a /source/flags form of the
    // source), through the core's pattern cache. A pattern that does not compile never matches.
    void initialize(String* source, String* flags);
    // Takes source, flags and the compiled pattern of another RegExp; lastIndex starts at 0.
    void copyFrom(const RegExpObject* other);

    String* source() const { return m_source.get(); }
    bool isGlobal() const { return m_global; }
    // Whether the options hold any bit of an option code of the selected engine.
    bool hasOption(uint32_t code) const { return m_options & code; }
    int32_t lastIndex() const { return m_lastIndex; }
    void setLastIndex(int32_t index) { m_lastIndex = index; }

    // Runs the pattern on the subject from a byte offset. The match array ("index", "input",
    // the groups, named groups) or null; the match's start and byte length, 0 and 0 when none.
    ArrayObject* matchAt(RegexSubject& subject, int32_t startByte, int32_t& matchStart, int32_t& matchLength);
    // The engine result of a bare match from a byte offset with its offsets (no array made).
    int32_t execRaw(RegexSubject& subject, int32_t startByte, class RegexMatch& match);
    // The number of capturing groups of the pattern (0 when it did not compile).
    int32_t groupCount() const;
    // exec: global RegExps start at lastIndex and move it to the match end (0 when none).
    Atom exec(String* subject);

    // Calling a RegExp runs exec on ToString of the first argument ("" without one).
    Atom call(int32_t argc, Atom* argv) override;

private:
    void compileThroughCache(String* flags);

    tbgc::GCMember<String> m_source;
    tbgc::GCMember<RegExpHolder> m_holder;
    int32_t m_lastIndex = 0;
    int32_t m_options = 0;
    bool m_global = false;
    bool m_namedGroups = false;
    RegexEngine* m_engine = nullptr;
};

} // namespace mvmplus
