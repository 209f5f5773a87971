#include "runtime/vm/core/StackTrace.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"

#include <algorithm>
#include <new>

namespace mvmplus {

StackTrace* StackTrace::create(tbgc::GC* gc, int32_t count)
{
    size_t bytes = sizeof(StackTrace) + sizeof(Element) * size_t(std::max(count, 1) - 1);
    void* memory = GCVirtualObject::operator new(bytes, gc);
    return ::new (memory) StackTrace(count);
}

StackTrace* StackTrace::capture(MvmCore* core)
{
    if (CallStackNode* head = core->callStack()) {
        StackTrace* trace = create(core->gc(), head->depth());
        int32_t i = 0;
        for (CallStackNode* node = head; node && i < trace->m_count; node = node->next(), ++i) {
            if (node->leadingWord(0) || node->leadingWord(1)) {
                trace->m_elements[i] = { kNoMethod, node->line(), reinterpret_cast<String*>(node->leadingWord(0)),
                    reinterpret_cast<String*>(node->leadingWord(1)) };
            } else {
                trace->m_elements[i]
                    = { reinterpret_cast<uintptr_t>(node->info()), node->line(), node->name(), node->file() };
            }
        }
        return trace;
    }
    if (!(core->currentCompatibilityFlags() & kCompatibilityStackTraces))
        return nullptr;
    int32_t count = 0;
    for (MethodFrame* frame = core->currentMethodFrame(); frame; frame = frame->previous())
        count += frame->env() ? 1 : 0;
    StackTrace* trace = create(core->gc(), count);
    int32_t i = 0;
    for (MethodFrame* frame = core->currentMethodFrame(); frame; frame = frame->previous()) {
        if (MethodEnv* env = frame->env())
            trace->m_elements[i++] = { reinterpret_cast<uintptr_t>(env->method()), 0, nullptr, nullptr };
    }
    return trace;
}

void StackTrace::appendFileName(std::string& out, const String* file)
{
    std::string name;
    appendStringText(name, file);
    char separator = name.find('\\') != std::string::npos ? '\\' : '/';
    bool afterSeparator = false;
    for (char c : name) {
        if (c == ';') {
            if (!afterSeparator)
                out += separator;
            afterSeparator = true;
        } else {
            out += c;
            afterSeparator = c == '/' || c == '\\';
        }
    }
}

String* StackTrace::format(MvmCore* core)
{
    if (m_text)
        return m_text;
    std::string text;
    int32_t printed = std::min(m_count, kPrintedElements);
    for (int32_t i = 0; i < printed; ++i) {
        const Element& element = m_elements[i];
        if (element.method == 0 || element.method == kNoMethod)
            continue;
        if (i != 0)
            text += '\n';
        text += "\tat ";
        appendMethodText(text, reinterpret_cast<MethodInfo*>(element.method));
        if (element.file) {
            text += '[';
            appendFileName(text, element.file);
            text += ':';
            text += std::to_string(element.line);
            text += ']';
        }
    }
    String* result = core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    m_text = result;
    return result;
}

} // namespace mvmplus
