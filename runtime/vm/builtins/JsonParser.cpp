#include "runtime/vm/builtins/JsonParser.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/UtfTranscoding.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus {

namespace {

// Tokens: one character each. A string is '"', a number '0', a literal 't', 'f' or 'n', the end 0.
constexpr char kStringToken = '"';
constexpr char kNumberToken = '0';
constexpr char kEndToken = 0;

bool isDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

class Reader {
public:
    Reader(Toplevel* toplevel, String* source)
        : m_toplevel(toplevel)
        , m_core(toplevel->core())
        , m_source(source)
        , m_utf8(source)
        , m_bytes(reinterpret_cast<const uint8_t*>(m_utf8.data()))
        , m_end(m_bytes + m_utf8.length())
        , m_position(m_bytes)
        , m_arrays(ArrayClass::of(toplevel))
        , m_objects(toplevel->objectClass())
    {
    }

    Atom readText()
    {
        nextToken();
        Atom value = readValue();
        if (m_token != kEndToken)
            fail();
        return value;
    }

private:
    [[noreturn]] void fail() const { m_toplevel->throwSyntaxError(kErrorJsonInvalidInput); }

    // ---- the scanner ----

    void nextToken()
    {
        while (m_position < m_end
            && (*m_position == ' ' || *m_position == '\t' || *m_position == '\n' || *m_position == '\r'))
            ++m_position;
        if (m_position == m_end) {
            m_token = kEndToken;
            return;
        }
        uint8_t byte = *m_position;
        switch (byte) {
        case '{':
        case '}':
        case '[':
        case ']':
        case ',':
        case ':':
            ++m_position;
            m_token = static_cast<char>(byte);
            return;
        case 't':
            matchLiteral("true");
            return;
        case 'f':
            matchLiteral("false");
            return;
        case 'n':
            matchLiteral("null");
            return;
        case '"':
            scanString();
            return;
        default:
            if (byte == '-' || isDigit(byte)) {
                scanNumber();
                return;
            }
            fail();
        }
    }

    void matchLiteral(const char* literal)
    {
        m_token = literal[0];
        for (const char* p = literal; *p; ++p, ++m_position) {
            if (m_position == m_end || *m_position != static_cast<uint8_t>(*p))
                fail();
        }
    }

    void scanNumber()
    {
        const uint8_t* start = m_position;
        if (*m_position == '-')
            ++m_position;
        requireDigits();
        if (m_position < m_end && *m_position == '.') {
            ++m_position;
            requireDigits();
        }
        if (m_position < m_end && (*m_position == 'e' || *m_position == 'E')) {
            ++m_position;
            if (m_position < m_end && (*m_position == '+' || *m_position == '-'))
                ++m_position;
            requireDigits();
        }
        double value = stringToNumber<uint8_t>(start, static_cast<int32_t>(m_position - start));
        m_value = numberAtom(m_core, value);
        m_token = kNumberToken;
    }

    void requireDigits()
    {
        if (m_position == m_end || !isDigit(*m_position))
            fail();
        while (m_position < m_end && isDigit(*m_position))
            ++m_position;
    }

    void scanString()
    {
        ++m_position;
        const uint8_t* runStart = m_position;
        bool escaped = false;
        m_units.clear();
        for (;;) {
            if (m_position == m_end)
                fail();
            uint8_t byte = *m_position;
            if (byte == '"')
                break;
            if (byte < 0x20)
                fail();
            if (byte >= 0x80)
                m_ascii = false;
            if (byte != '\\') {
                ++m_position;
                continue;
            }
            appendRun(runStart, m_position);
            escaped = true;
            ++m_position;
            if (m_position == m_end)
                fail();
            appendEscape();
            runStart = m_position;
        }
        if (!escaped && m_ascii) {
            m_value = stringAtom(substringAt(runStart, m_position));
        } else {
            appendRun(runStart, m_position);
            m_value = stringAtom(m_core->newStringUTF16(m_units.data(), static_cast<int32_t>(m_units.size())));
        }
        ++m_position;
        m_token = kStringToken;
    }

    String* substringAt(const uint8_t* start, const uint8_t* end)
    {
        return m_source->substring(static_cast<int32_t>(start - m_bytes), static_cast<int32_t>(end - m_bytes));
    }

    // The text between escapes: from the source by position while the text is ASCII, else decoded.
    void appendRun(const uint8_t* start, const uint8_t* end)
    {
        if (start == end)
            return;
        if (m_ascii) {
            m_units.append(start, end);
            return;
        }
        size_t old = m_units.size();
        m_units.resize(old + static_cast<size_t>(end - start));
        int32_t written = utf8ToUtf16(
            start, static_cast<int32_t>(end - start), m_units.data() + old, static_cast<int32_t>(end - start), false);
        m_units.resize(old + static_cast<size_t>(written > 0 ? written : 0));
    }

    void appendEscape()
    {
        uint8_t byte = *m_position++;
        switch (byte) {
        case '"':
        case '/':
        case '\\':
            m_units.push_back(byte);
            return;
        case 'b':
            m_units.push_back(u'\b');
            return;
        case 'f':
            m_units.push_back(u'\f');
            return;
        case 'n':
            m_units.push_back(u'\n');
            return;
        case 'r':
            m_units.push_back(u'\r');
            return;
        case 't':
            m_units.push_back(u'\t');
            return;
        case 'u': {
            uint32_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                int32_t digit = m_position < m_end ? tapestry::hexDigitValue(*m_position) : -1;
                if (digit < 0)
                    fail();
                unit = unit * 16 + static_cast<uint32_t>(digit);
                ++m_position;
            }
            m_units.push_back(static_cast<char16_t>(unit));
            return;
        }
        default:
            fail();
        }
    }

    // ---- values ----

    Atom readValue()
    {
        m_core->checkNativeStack(m_toplevel);
        switch (m_token) {
        case kStringToken:
        case kNumberToken: {
            Atom value = m_value;
            nextToken();
            return value;
        }
        case 't':
            nextToken();
            return trueAtom;
        case 'f':
            nextToken();
            return falseAtom;
        case 'n':
            nextToken();
            return nullObjectAtom;
        case '[':
            return readArray();
        case '{':
            return readObject();
        default:
            fail();
        }
    }

    Atom readArray()
    {
        ArrayObject* array = m_arrays->newArrayWithCapacity(0);
        nextToken();
        if (m_token == ']') {
            nextToken();
            return array->toAtom();
        }
        for (;;) {
            Atom value = readValue();
            array->push(value);
            if (m_token == ']')
                break;
            if (m_token != ',')
                fail();
            nextToken();
            if (m_token == ']')
                fail();
        }
        nextToken();
        return array->toAtom();
    }

    Atom readObject()
    {
        // A plain Object: Object's constructor does nothing, so the object is made directly.
        BaseObject* object = BaseObject::create(m_objects->ivtable(), m_objects->prototype());
        nextToken();
        if (m_token == '}') {
            nextToken();
            return object->toAtom();
        }
        for (;;) {
            if (m_token != kStringToken)
                fail();
            String* key = m_core->internString(atomString(m_value));
            nextToken();
            if (m_token != ':')
                fail();
            nextToken();
            Atom value = readValue();
            object->setAtomProperty(stringAtom(key), value);
            if (m_token == '}')
                break;
            if (m_token != ',')
                fail();
            nextToken();
            if (m_token == '}')
                fail();
        }
        nextToken();
        return object->toAtom();
    }

    Toplevel* m_toplevel;
    MvmCore* m_core;
    String* m_source;
    Utf8StringBuffer m_utf8;
    const uint8_t* m_bytes;
    const uint8_t* m_end;
    const uint8_t* m_position;
    bool m_ascii = true;
    char m_token = kEndToken;
    Atom m_value = undefinedAtom;
    std::u16string m_units;
    ArrayClass* m_arrays;
    ClassClosure* m_objects;
};

} // namespace

Atom JsonParser::parse(Toplevel* toplevel, String* text)
{
    Reader reader(toplevel, text);
    return reader.readText();
}

} // namespace mvmplus
