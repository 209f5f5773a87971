#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

// The class description that the telemetry stream's AMF3 reader gives the objects it decodes, and
// that the telemetry writer's value types share: the class name, the sealed member names and
// whether instances take dynamic members.
class Amf3Traits {
public:
    virtual ~Amf3Traits() = default;
    // A new object of the described class for the reader's context, or null.
    virtual void* createInstance(void* readerContext) = 0;
    // Zero-terminated 8-bit text, or null.
    virtual const char* className() const = 0;
    virtual int32_t memberCount() const = 0;
    // The sealed member name at index, or null outside the names.
    virtual const char* memberName(int32_t index) const = 0;
    virtual bool isDynamic() const = 0;
    // Whether the class registry deletes the class with itself, and whether the writer keeps the
    // class out of its traits table (a class of one write).
    virtual bool ownedByRegistry() const = 0;
    virtual bool isTransient() const = 0;
};

using AmfClass = Amf3Traits;

// The traits an inline AMF3 traits header describes: room for capacity sealed member names (the
// header's count), appended in stream order, and the dynamic flag (bit 0 of flags). A capacity the
// memory cannot hold leaves no names. What makes instances is the reader's kind of record.
class Amf3TraitsRecord : public Amf3Traits {
public:
    Amf3TraitsRecord(std::unique_ptr<char[]> className, int32_t capacity, int32_t flags);

    const char* className() const override { return m_className.get(); }
    int32_t memberCount() const override { return m_memberCount; }
    const char* memberName(int32_t index) const override;
    bool isDynamic() const override { return (m_flags & 1) != 0; }
    bool ownedByRegistry() const override { return false; }
    bool isTransient() const override { return false; }
    // Takes the name into the next free place; with no place left the name stays the caller's.
    virtual void appendMemberName(std::unique_ptr<char[]>& name);

    int32_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_className;
    int32_t m_capacity;
    int32_t m_memberCount = 0;
    int32_t m_flags;
    std::unique_ptr<std::unique_ptr<char[]>[]> m_memberNames;
};

} // namespace tapestry
