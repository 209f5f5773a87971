#include "platform/host/app/PropertyListScan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

const char* const kMalformed = "is not a property list";
const char* const kKeyWithNul = "has a dictionary key with a NUL character";

bool refuse(std::string& reason, std::string text)
{
    reason = std::move(text);
    return false;
}

bool refuseDepth(std::string& reason, const PropertyListLimits& limits)
{
    return refuse(reason, "nests arrays and dictionaries deeper than " + std::to_string(limits.maxDepth) + " levels");
}

bool hasNul(std::string_view text, size_t begin, size_t end)
{
    return std::memchr(text.data() + begin, '\0', end - begin) != nullptr;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---------------------------------------------------------------------------------------------
// XML: a scan of the markup that follows the nesting the way libplist's parser does. Comments
// may appear anywhere and hold anything; a tag, a processing instruction or a declaration holding
// a '<' is refused, so that wherever a parser ends one of those it cannot find an element inside.
// Attribute values are quoted with '"' only, as libplist reads them. Text elements (key, string,
// ...) hold text, comments and CDATA sections only.

bool isTextElement(std::string_view name)
{
    return name == "key" || name == "string" || name == "data" || name == "date" || name == "integer" || name == "real"
        || name == "true" || name == "false";
}

struct XmlElement {
    std::string_view name;
    bool text;
    bool counted;
};

class XmlScan {
public:
    XmlScan(std::string_view text, const PropertyListLimits& limits, std::string& reason)
        : m_text(text)
        , m_limits(limits)
        , m_reason(reason)
    {
    }

    bool run()
    {
        size_t pos = 0;
        for (;;) {
            size_t open = m_text.find('<', pos);
            if (!checkText(pos, open == std::string_view::npos ? m_text.size() : open))
                return false;
            if (open == std::string_view::npos)
                break;
            if (!markup(open, pos))
                return false;
        }
        if (!m_open.empty())
            return refuse(m_reason, kMalformed);
        return true;
    }

private:
    bool insideText() const { return !m_open.empty() && m_open.back().text; }

    // Text between markup: NUL bytes only in the text of a value.
    bool checkText(size_t begin, size_t end)
    {
        if (!hasNul(m_text, begin, end))
            return true;
        if (insideText() && m_open.back().name != "key")
            return true;
        return refuse(m_reason, insideText() ? kKeyWithNul : kMalformed);
    }

    bool startsWith(size_t pos, std::string_view prefix) const { return m_text.substr(pos, prefix.size()) == prefix; }

    // A stretch from begin to the terminator searched for from searchFrom; it must hold no NUL
    // (and, unless anyLessThan, no '<' after its first byte). Sets next past the terminator.
    bool skipTo(size_t begin, size_t searchFrom, std::string_view terminator, bool anyLessThan, size_t& next)
    {
        size_t end = m_text.find(terminator, searchFrom);
        if (end == std::string_view::npos || hasNul(m_text, begin, end))
            return refuse(m_reason, kMalformed);
        if (!anyLessThan && m_text.substr(begin + 1, end - begin - 1).find('<') != std::string_view::npos)
            return refuse(m_reason, kMalformed);
        next = end + terminator.size();
        return true;
    }

    bool markup(size_t at, size_t& next)
    {
        if (startsWith(at, "<!--"))
            return skipTo(at, at + 4, "-->", true, next);
        if (startsWith(at, "<![CDATA[")) {
            if (!insideText())
                return refuse(m_reason, kMalformed);
            return skipTo(at, at + 9, "]]>", true, next);
        }
        if (startsWith(at, "<?") || startsWith(at, "<!")) {
            // The XML declaration, processing instructions and the document type come before the
            // outermost element.
            if (!m_open.empty())
                return refuse(m_reason, kMalformed);
            return startsWith(at, "<?") ? skipTo(at, at + 2, "?>", false, next) : skipTo(at, at + 2, ">", false, next);
        }
        if (startsWith(at, "</"))
            return endTag(at, next);
        return startTag(at, next);
    }

    bool endTag(size_t at, size_t& next)
    {
        size_t end = 0;
        if (!skipTo(at, at + 2, ">", false, end))
            return false;
        std::string_view tag = m_text.substr(at + 2, end - 1 - (at + 2));
        size_t nameEnd = 0;
        while (nameEnd < tag.size() && !isXmlSpace(tag[nameEnd]))
            ++nameEnd;
        for (size_t i = nameEnd; i < tag.size(); ++i) {
            if (!isXmlSpace(tag[i]))
                return refuse(m_reason, kMalformed);
        }
        if (m_open.empty() || m_open.back().name != tag.substr(0, nameEnd))
            return refuse(m_reason, kMalformed);
        if (m_open.back().counted)
            --m_depth;
        m_open.pop_back();
        next = end;
        return true;
    }

    bool startTag(size_t at, size_t& next)
    {
        if (insideText())
            return refuse(m_reason, kMalformed);
        size_t end = at + 1;
        for (;; ++end) {
            if (end >= m_text.size())
                return refuse(m_reason, kMalformed);
            char c = m_text[end];
            if (c == '>')
                break;
            if (c == '<' || c == '\0')
                return refuse(m_reason, kMalformed);
            if (c == '"') {
                size_t close = m_text.find('"', end + 1);
                if (close == std::string_view::npos)
                    return refuse(m_reason, kMalformed);
                std::string_view quoted = m_text.substr(end + 1, close - end - 1);
                if (quoted.find('<') != std::string_view::npos || quoted.find('\0') != std::string_view::npos)
                    return refuse(m_reason, kMalformed);
                end = close;
            }
        }
        std::string_view tag = m_text.substr(at + 1, end - at - 1);
        size_t nameEnd = 0;
        while (nameEnd < tag.size() && !isXmlSpace(tag[nameEnd]) && tag[nameEnd] != '/')
            ++nameEnd;
        if (nameEnd == 0)
            return refuse(m_reason, kMalformed);
        next = end + 1;
        std::string_view name = tag.substr(0, nameEnd);
        bool text = isTextElement(name);
        // Every element that may hold others is a level, unknown ones too, and an empty one as well;
        // the outermost plist element only wraps the list.
        bool counted = !text && !(m_open.empty() && name == "plist");
        if (counted && m_depth + 1 > m_limits.maxDepth)
            return refuseDepth(m_reason, m_limits);
        if (tag.back() == '/')
            return true;
        m_depth += counted ? 1 : 0;
        m_open.push_back({ name, text, counted });
        return true;
    }

    std::string_view m_text;
    const PropertyListLimits& m_limits;
    std::string& m_reason;
    std::vector<XmlElement> m_open;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Binary ("bplist00"): the object graph walked from the top object with what each object expands
// to (levels, values, text bytes) kept once it is known, so shared objects cost one visit.

constexpr size_t kBinaryHeaderSize = 8;
constexpr size_t kBinaryTrailerSize = 32;

enum class ObjectState : uint8_t { Unseen, OnPath, Done };

// What an object expands to: its values (itself included), its bytes of strings and data, and the
// levels of containers it adds (0 for a leaf). Kept small: a list may name millions of objects.
struct ObjectCost {
    uint32_t values = 0;
    uint32_t textBytes = 0;
    uint16_t levels = 0;
    ObjectState state = ObjectState::Unseen;
    bool keyChecked = false;
};

// The running sums of a container being walked.
struct CostSum {
    uint64_t values = 0;
    uint64_t textBytes = 0;
    uint16_t levels = 0;
};

struct BinaryObject {
    uint8_t type = 0;
    uint64_t count = 0; // container entries, string units or data bytes
    size_t body = 0; // where the references or the payload start
};

class BinaryScan {
public:
    BinaryScan(std::string_view bytes, const PropertyListLimits& limits, std::string& reason)
        : m_bytes(bytes)
        , m_limits(limits)
        , m_reason(reason)
        , m_maxValues(std::min<uint64_t>(limits.maxValues, UINT32_MAX - 1))
        , m_maxTextBytes(std::min<uint64_t>(limits.maxTextBytes, UINT32_MAX))
        , m_maxDepth(static_cast<size_t>(std::clamp(limits.maxDepth, 0, UINT16_MAX - 1)))
    {
    }

    bool run()
    {
        if (!readTrailer())
            return refuse(m_reason, kMalformed);
        m_costs.resize(m_objectCount);
        return walk();
    }

private:
    struct Frame {
        uint64_t object;
        BinaryObject header;
        uint64_t next = 0;
        CostSum sum;
    };

    uint64_t readNumber(size_t at, size_t size) const
    {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value = (value << 8) | static_cast<uint8_t>(m_bytes[at + i]);
        return value;
    }

    bool readTrailer()
    {
        if (m_bytes.size() < kBinaryHeaderSize + kBinaryTrailerSize || m_bytes.substr(0, 8) != "bplist00")
            return false;
        size_t trailer = m_bytes.size() - kBinaryTrailerSize;
        m_offsetSize = static_cast<uint8_t>(m_bytes[trailer + 6]);
        m_refSize = static_cast<uint8_t>(m_bytes[trailer + 7]);
        m_objectCount = readNumber(trailer + 8, 8);
        m_topObject = readNumber(trailer + 16, 8);
        m_offsetTable = readNumber(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        if (m_objectCount == 0 || m_objectCount > trailer || m_topObject >= m_objectCount)
            return false;
        return m_offsetTable >= kBinaryHeaderSize && m_offsetTable <= trailer
            && m_objectCount * m_offsetSize <= trailer - m_offsetTable;
    }

    // Reads an object's marker and sizes; false when they do not fit in the list.
    bool readObject(uint64_t index, BinaryObject& object) const
    {
        uint64_t offset = readNumber(static_cast<size_t>(m_offsetTable + index * m_offsetSize), m_offsetSize);
        if (offset < kBinaryHeaderSize || offset >= m_bytes.size())
            return false;
        size_t at = static_cast<size_t>(offset);
        uint8_t marker = static_cast<uint8_t>(m_bytes[at]);
        object.type = marker >> 4;
        object.count = marker & 0x0f;
        object.body = at + 1;
        uint64_t unitSize = 0;
        switch (object.type) {
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x7: // UTF-8 string
            unitSize = 1;
            break;
        case 0x6: // UTF-16 string
            unitSize = 2;
            break;
        case 0xa: // array
        case 0xb: // ordered set
        case 0xc: // set
            unitSize = m_refSize;
            break;
        case 0xd: // dictionary: the keys' references, then the values'
            unitSize = 2 * uint64_t(m_refSize);
            break;
        default:
            object.count = 0;
            return true;
        }
        if (object.count == 0x0f) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (object.body >= m_bytes.size())
                return false;
            uint8_t countMarker = static_cast<uint8_t>(m_bytes[object.body]);
            size_t countSize = size_t(1) << (countMarker & 0x0f);
            if ((countMarker >> 4) != 0x1 || countSize > 8 || countSize >= m_bytes.size() - object.body)
                return false;
            object.count = readNumber(object.body + 1, countSize);
            object.body += 1 + countSize;
        }
        if (object.body > m_bytes.size() || object.count > m_bytes.size())
            return false;
        return object.count * unitSize <= m_bytes.size() - object.body;
    }

    static bool isContainer(uint8_t type) { return type >= 0xa && type <= 0xd; }

    uint64_t textBytesOf(const BinaryObject& object) const
    {
        switch (object.type) {
        case 0x4:
        case 0x5:
        case 0x7:
            return object.count;
        case 0x6:
            return 3 * object.count; // as UTF-8
        default:
            return 0;
        }
    }

    uint64_t reference(const Frame& frame, uint64_t entry) const
    {
        return readNumber(static_cast<size_t>(frame.header.body + entry * m_refSize), m_refSize);
    }

    bool keyHasNul(const BinaryObject& key) const
    {
        if (key.type == 0x6) {
            for (uint64_t i = 0; i < key.count; ++i) {
                if (m_bytes[key.body + 2 * i] == '\0' && m_bytes[key.body + 2 * i + 1] == '\0')
                    return true;
            }
            return false;
        }
        if (key.type == 0x5 || key.type == 0x7)
            return hasNul(m_bytes, key.body, key.body + key.count);
        return false;
    }

    // Adds a finished object's cost to the sums of the container holding it, within the limits.
    bool add(CostSum& sum, const ObjectCost& cost)
    {
        sum.values += cost.values;
        sum.textBytes += cost.textBytes;
        sum.levels = std::max(sum.levels, cost.levels);
        if (sum.values > m_maxValues)
            return refuse(m_reason, "expands to more than " + std::to_string(m_maxValues) + " values");
        if (sum.textBytes > m_maxTextBytes)
            return refuse(
                m_reason, "expands to more than " + std::to_string(m_maxTextBytes) + " bytes of strings and data");
        return true;
    }

    // Visits an object reached from the container on top of the path (or the top object): a leaf
    // or an object already walked is added to the container at once, a container not seen yet is
    // pushed to be walked.
    bool visit(uint64_t index, bool isKey, std::vector<Frame>& path, CostSum& total)
    {
        if (index >= m_objectCount)
            return refuse(m_reason, kMalformed);
        ObjectCost& cost = m_costs[index];
        CostSum& sum = path.empty() ? total : path.back().sum;
        if (isKey && !cost.keyChecked) {
            BinaryObject key;
            if (!readObject(index, key))
                return refuse(m_reason, kMalformed);
            if (keyHasNul(key))
                return refuse(m_reason, kKeyWithNul);
            cost.keyChecked = true;
        }
        if (cost.state == ObjectState::Done) {
            if (path.size() + cost.levels > m_maxDepth)
                return refuseDepth(m_reason, m_limits);
            return add(sum, cost);
        }
        if (cost.state == ObjectState::OnPath)
            return refuse(m_reason, "has an array or dictionary that holds itself");
        BinaryObject object;
        if (!readObject(index, object))
            return refuse(m_reason, kMalformed);
        if (!isContainer(object.type)) {
            uint64_t textBytes = textBytesOf(object);
            if (textBytes > m_maxTextBytes)
                return refuse(
                    m_reason, "expands to more than " + std::to_string(m_maxTextBytes) + " bytes of strings and data");
            cost.values = 1;
            cost.textBytes = static_cast<uint32_t>(textBytes);
            cost.state = ObjectState::Done;
            return add(sum, cost);
        }
        if (path.size() >= m_maxDepth)
            return refuseDepth(m_reason, m_limits);
        cost.state = ObjectState::OnPath;
        path.push_back({ index, object, 0, {} });
        return true;
    }

    bool walk()
    {
        std::vector<Frame> path;
        CostSum total;
        if (!visit(m_topObject, false, path, total))
            return false;
        while (!path.empty()) {
            Frame& frame = path.back();
            bool dictionary = frame.header.type == 0xd;
            uint64_t entries = dictionary ? 2 * frame.header.count : frame.header.count;
            if (frame.next < entries) {
                uint64_t entry = frame.next++;
                if (!visit(reference(frame, entry), dictionary && entry < frame.header.count, path, total))
                    return false;
                continue;
            }
            // Within the limits (add checked them), so the sums fit the kept cost.
            ObjectCost& cost = m_costs[frame.object];
            cost.values = static_cast<uint32_t>(frame.sum.values + 1);
            cost.textBytes = static_cast<uint32_t>(frame.sum.textBytes);
            cost.levels = static_cast<uint16_t>(frame.sum.levels + 1);
            cost.state = ObjectState::Done;
            path.pop_back();
            if (!add(path.empty() ? total : path.back().sum, cost))
                return false;
        }
        return true;
    }

    std::string_view m_bytes;
    const PropertyListLimits& m_limits;
    std::string& m_reason;
    uint8_t m_offsetSize = 0;
    uint8_t m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_topObject = 0;
    uint64_t m_offsetTable = 0;
    uint64_t m_maxValues;
    uint64_t m_maxTextBytes;
    size_t m_maxDepth;
    std::vector<ObjectCost> m_costs;
};

} // namespace

Status scanPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    std::string reason;
    bool wellFormed = bytes.substr(0, 6) == "bplist" ? BinaryScan(bytes, limits, reason).run()
                                                     : XmlScan(bytes, limits, reason).run();
    if (!wellFormed)
        return Error { std::move(reason) };
    return {};
}

} // namespace tapestry
