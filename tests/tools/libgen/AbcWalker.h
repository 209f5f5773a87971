/*
 * Turns the bytes of one ABC block into plain public vectors, with the whole parse done inside the
 * constructor. The sections are taken in the order they lie in the block, and the helpers share
 * one cursor, m_position, so a field has to be read even when its value is not kept. Cross
 * references stay as table indices, except a namespace's URI, which is copied out of the string
 * table. Malformed input ends in an exception, so an object that finished construction has
 * consumed its block to the last byte.
 */
#pragma once

// A small reader of ABC blocks written for the tests of libgen: it walks every section of a block
// and keeps what the tests look at. It shares no code with the writer or the VM's parser, so that
// a test that reads back what libgen wrote checks the bytes, not the writer's own view of them.

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::libgen::test {

class AbcWalker {
public:
    struct Namespace {
        uint8_t kind = 0;
        std::string uri;
    };
    // Fields that a kind does not carry stay 0, which makes them point at the reserved entry of
    // their table.
    struct Multiname {
        uint8_t kind = 0;
        uint32_t ns = 0;
        uint32_t name = 0;
        uint32_t nsSet = 0;
        uint32_t base = 0; // TypeName
        std::vector<uint32_t> parameters; // TypeName
    };
    struct Method {
        std::vector<uint32_t> paramTypes;
        uint32_t returnType = 0;
        uint32_t name = 0;
        uint8_t flags = 0;
        std::vector<std::pair<uint32_t, uint8_t>> optional; // {value index, value kind}
        std::vector<uint32_t> paramNames;
    };
    struct Trait {
        uint32_t name = 0;
        uint8_t kind = 0; // low four bits of the kind byte
        uint8_t attributes = 0; // high four bits
        uint32_t id = 0; // slot id or dispatch id
        uint32_t index = 0; // type (slot, const), method id, class index
        uint32_t valueIndex = 0; // slot, const
        uint8_t valueKind = 0;
        std::vector<uint32_t> metadata;
    };
    struct Instance {
        uint32_t name = 0;
        uint32_t base = 0;
        uint8_t flags = 0;
        uint32_t protectedNs = 0;
        std::vector<uint32_t> interfaces;
        uint32_t init = 0;
        std::vector<Trait> traits;
    };
    struct ClassSide {
        uint32_t init = 0;
        std::vector<Trait> traits;
    };
    struct Script {
        uint32_t init = 0;
        std::vector<Trait> traits;
    };
    struct Body {
        uint32_t method = 0;
        uint32_t maxStack = 0;
        uint32_t localCount = 0;
        uint32_t initScopeDepth = 0;
        uint32_t maxScopeDepth = 0;
        std::vector<uint8_t> code;
        uint32_t exceptionCount = 0;
        std::vector<Trait> traits;
    };
    struct MetadataEntry {
        uint32_t name = 0;
        std::vector<std::pair<uint32_t, uint32_t>> items;
    };

    static constexpr uint8_t kTraitSlot = 0, kTraitMethod = 1, kTraitGetter = 2, kTraitSetter = 3, kTraitClass = 4,
                             kTraitConst = 6;
    static constexpr uint8_t kMethodNative = 0x20;
    static constexpr uint8_t kInstanceInterface = 0x04;

    // The default member initialisers run before this body, so the pool vectors already hold their
    // entry 0 when readPool starts appending.
    explicit AbcWalker(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
        minor = u16();
        major = u16();
        readPool();
        methods.resize(u30());
        for (Method& m : methods)
            readMethod(m);
        metadata.resize(u30());
        for (MetadataEntry& entry : metadata) {
            entry.name = u30();
            entry.items.resize(u30());
            for (auto& item : entry.items) {
                item.first = u30();
                item.second = u30();
            }
        }
        instances.resize(u30());
        for (Instance& instance : instances)
            readInstance(instance);
        // The block has no separate count here: there is one class side per instance, in the same
        // order, so classes[i] belongs to instances[i].
        classes.resize(instances.size());
        for (ClassSide& c : classes) {
            c.init = u30();
            c.traits = readTraits();
        }
        scripts.resize(u30());
        for (Script& s : scripts) {
            s.init = u30();
            s.traits = readTraits();
        }
        bodies.resize(u30());
        for (Body& b : bodies)
            readBody(b);
        // A field read with the wrong width usually shifts everything after it; this check catches
        // a shift that did not fail earlier.
        if (m_position != m_bytes.size())
            throw std::runtime_error("bytes left after the method bodies");
    }

    // "uri::name", or just "name" in a namespace with an empty URI.
    std::string qname(uint32_t multiname) const
    {
        const Multiname& m = multinames.at(multiname);
        // With a base named "Vector" and a first parameter named "int", both without a URI, this
        // gives "Vector.<int>". Parameter index 0 means any type and prints as "*". An empty
        // parameter list throws from at().
        if (m.kind == 29)
            return qname(m.base) + ".<" + (m.parameters.at(0) ? qname(m.parameters.at(0)) : std::string("*")) + ">";
        // Kinds without a single namespace have ns 0, whose reserved entry has an empty URI, so
        // they print as the bare name.
        const Namespace& n = namespaces.at(m.ns);
        const std::string& name = strings.at(m.name);
        if (n.uri.empty())
            return name;
        return n.uri + "::" + name;
    }
    // For kind 29 the result is the empty string, since the name lives in the base; pass that
    // multiname's base instead.
    const std::string& localName(uint32_t multiname) const { return strings.at(multinames.at(multiname).name); }
    const Namespace& nameSpace(uint32_t multiname) const { return namespaces.at(multinames.at(multiname).ns); }

    uint16_t minor = 0;
    uint16_t major = 0;
    // Index 0 is reserved in the pool tables and never stored in the block. Starting each vector
    // with one entry lets indices from the block be used directly, without subtracting one.
    std::vector<int32_t> ints { 0 };
    std::vector<uint32_t> uints { 0 };
    std::vector<double> doubles { 0 };
    std::vector<std::string> strings { "" };
    std::vector<Namespace> namespaces { {} };
    std::vector<std::vector<uint32_t>> namespaceSets { {} };
    std::vector<Multiname> multinames { {} };
    std::vector<Method> methods;
    std::vector<MetadataEntry> metadata;
    std::vector<Instance> instances;
    std::vector<ClassSide> classes;
    std::vector<Script> scripts;
    std::vector<Body> bodies;

private:
    uint8_t u8()
    {
        if (m_position >= m_bytes.size())
            throw std::runtime_error("the block ends early");
        return m_bytes[m_position++];
    }
    uint16_t u16()
    {
        // The low byte is read in its own statement because the operands of | may be evaluated in
        // either order. Bytes 10 00 in hexadecimal give 16.
        uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32()
    {
        // Seven bits per byte, lowest group first, with the top bit meaning that more follow: AC
        // 02 gives 0x2C + (2 << 7) = 300. The fifth byte is shifted by 28, so just its low four
        // bits fit.
        uint32_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t byte = u8();
            value |= uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw std::runtime_error("a variable-length integer runs past five bytes");
    }
    uint32_t u30()
    {
        uint32_t value = u32();
        if (value >= (1u << 30))
            throw std::runtime_error("a u30 of 2^30 or more");
        return value;
    }
    uint32_t count() // a constant table's count: entries + 1, or 0 when empty
    {
        // A stored 5 means four entries follow; 1 and 0 both mean none.
        uint32_t n = u30();
        return n ? n - 1 : 0;
    }

    void readPool()
    {
        // Signed values are read as full 32-bit patterns: FF FF FF FF 0F becomes 0xFFFFFFFF and so
        // -1. Using u30 here would reject negative numbers.
        for (uint32_t i = count(); i; --i)
            ints.push_back(static_cast<int32_t>(u32()));
        for (uint32_t i = count(); i; --i)
            uints.push_back(u32());
        for (uint32_t i = count(); i; --i) {
            uint64_t bits = 0;
            // Assembling the bits by shifts, low byte first, gives the same number whatever the
            // byte order of the host.
            for (int b = 0; b < 8; ++b)
                bits |= uint64_t(u8()) << (8 * b);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            doubles.push_back(value);
        }
        for (uint32_t i = count(); i; --i) {
            uint32_t length = u30();
            // Checked before the bytes are touched, because the string constructor copies from a
            // raw pointer and checks nothing itself.
            if (m_position + length > m_bytes.size())
                throw std::runtime_error("a string runs past the block");
            strings.emplace_back(reinterpret_cast<const char*>(m_bytes.data() + m_position), length);
            m_position += length;
        }
        for (uint32_t i = count(); i; --i) {
            uint8_t kind = u8();
            // The string table must be complete by now; an index beyond it throws
            // std::out_of_range.
            namespaces.push_back({ kind, strings.at(u30()) });
        }
        for (uint32_t i = count(); i; --i) {
            std::vector<uint32_t> set(u30());
            for (uint32_t& member : set)
                member = u30();
            namespaceSets.push_back(std::move(set));
        }
        for (uint32_t i = count(); i; --i) {
            Multiname m;
            m.kind = u8();
            // The kind decides how many integers follow, so an unknown one cannot be stepped over
            // and has to stop the walk.
            switch (m.kind) {
            case 7:
            case 13:
                m.ns = u30();
                m.name = u30();
                break;
            case 9:
            case 14:
                m.name = u30();
                m.nsSet = u30();
                break;
            case 15:
            case 16:
                m.name = u30();
                break;
            case 17:
            case 18:
                break;
            case 27:
            case 28:
                m.nsSet = u30();
                break;
            case 29:
                m.base = u30();
                m.parameters.resize(u30());
                for (uint32_t& p : m.parameters)
                    p = u30();
                break;
            default:
                throw std::runtime_error("unknown multiname kind " + std::to_string(m.kind));
            }
            multinames.push_back(std::move(m));
        }
    }

    void readMethod(Method& m)
    {
        m.paramTypes.resize(u30());
        // The return type lies between the parameter count and the parameter types, so the vector
        // is sized first and filled afterwards.
        m.returnType = u30();
        for (uint32_t& type : m.paramTypes)
            type = u30();
        m.name = u30();
        m.flags = u8();
        if (m.flags & 0x08) {
            m.optional.resize(u30());
            for (auto& option : m.optional) {
                option.first = u30();
                option.second = u8();
            }
        }
        if (m.flags & 0x80) {
            // The names have no count of their own; there is one for each parameter.
            m.paramNames.resize(m.paramTypes.size());
            for (uint32_t& name : m.paramNames)
                name = u30();
        }
    }

    std::vector<Trait> readTraits()
    {
        std::vector<Trait> traits(u30());
        for (Trait& t : traits) {
            t.name = u30();
            uint8_t kind = u8();
            t.kind = kind & 0x0F;
            // The high bits stay in place: a kind byte of 0x41 gives kind 1 and attributes 0x40.
            t.attributes = kind & 0xF0;
            t.id = u30();
            t.index = u30();
            if (t.kind == kTraitSlot || t.kind == kTraitConst) {
                t.valueIndex = u30();
                // The value kind byte is present only for a nonzero value index. Reading it
                // regardless would swallow the first byte of the next field.
                if (t.valueIndex)
                    t.valueKind = u8();
            }
            if (t.attributes & 0x40) {
                t.metadata.resize(u30());
                for (uint32_t& m : t.metadata)
                    m = u30();
            }
        }
        return traits;
    }

    void readInstance(Instance& instance)
    {
        instance.name = u30();
        instance.base = u30();
        instance.flags = u8();
        if (instance.flags & 0x08)
            instance.protectedNs = u30();
        instance.interfaces.resize(u30());
        for (uint32_t& i : instance.interfaces)
            i = u30();
        instance.init = u30();
        instance.traits = readTraits();
    }

    void readBody(Body& b)
    {
        b.method = u30();
        b.maxStack = u30();
        b.localCount = u30();
        b.initScopeDepth = u30();
        b.maxScopeDepth = u30();
        uint32_t length = u30();
        if (m_position + length > m_bytes.size())
            throw std::runtime_error("a body's code runs past the block");
        b.code.assign(m_bytes.begin() + m_position, m_bytes.begin() + m_position + length);
        m_position += length;
        b.exceptionCount = u30();
        // Handlers are stepped over as five integers each, because the body's traits come after
        // them; only their number is kept.
        for (uint32_t i = 0; i < b.exceptionCount * 5; ++i)
            u30();
        b.traits = readTraits();
    }

    // The bytes are borrowed and read only during construction. What the walker keeps is copied,
    // so the buffer may go away afterwards.
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
};

} // namespace tapestry::libgen::test
