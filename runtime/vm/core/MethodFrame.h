#pragma once

#include <cstdint>

namespace mvmplus {

class CodeContext;
class MethodEnv;
class MvmCore;
class Namespace;

// The record every compiled body and native entry point links into its core while it runs, on the
// machine stack: the previous frame, the running MethodEnv (or, for a native entry point of the
// host, the CodeContext of the object it calls into, with bit 0 set) and, when bit 1 is set, the
// default XML namespace the frame has set. The core's current code context, API version, default
// XML namespace and stack traces read this chain. Linked by construction, unlinked by destruction
// (also when an exception unwinds the frame).
class MethodFrame {
public:
    // Raises the stack-overflow error instead when the machine stack has passed the core's limit.
    MethodFrame(MvmCore* core, MethodEnv* env);
    // A native entry point's frame: it carries the core's public namespace as its default XML
    // namespace.
    MethodFrame(MvmCore* core, CodeContext* context);
    ~MethodFrame();
    MethodFrame(const MethodFrame&) = delete;
    MethodFrame& operator=(const MethodFrame&) = delete;

    MethodFrame* previous() const { return m_previous; }
    // The running environment; null for a code-context frame.
    MethodEnv* env() const
    {
        return (m_word & kCodeContextBit) ? nullptr : reinterpret_cast<MethodEnv*>(m_word & ~kMask);
    }
    // The code context of a native entry point's frame; null for a MethodEnv frame.
    CodeContext* codeContext() const
    {
        return (m_word & kCodeContextBit) ? reinterpret_cast<CodeContext*>(m_word & ~kMask) : nullptr;
    }
    bool hasDefaultXmlNamespace() const { return m_word & kDefaultNamespaceBit; }
    Namespace* defaultXmlNamespace() const { return m_defaultXmlNamespace; }
    void setDefaultXmlNamespace(Namespace* ns);

private:
    static constexpr uintptr_t kCodeContextBit = 1;
    static constexpr uintptr_t kDefaultNamespaceBit = 2;
    static constexpr uintptr_t kMask = 3;

    MvmCore* core() const;

    MethodFrame* m_previous;
    uintptr_t m_word;
    Namespace* m_defaultXmlNamespace = nullptr;
};

} // namespace mvmplus
