#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace mvmplus::test {

// A collected object that holds strings with counted references, so that they survive reaps.
struct StringHolder : tbgc::GCObject {
    tbgc::GCMember<String> strings[8];
};

// A heap, an entered collector and its string context with the shared strings.
class StringTest : public ::testing::Test {
protected:
    StringTest()
    {
        context = new StringContext(f.gc);
        context->createSharedStrings();
        holder = new (f.gc) StringHolder();
        f.rooted[0] = holder;
    }
    ~StringTest() override { delete context; }

    String* latin1(const char* text) { return newStringLatin1(f.gc, text); }
    String* utf16(const std::u16string& text)
    {
        return stringFromUtf16(f.gc, text.data(), static_cast<int32_t>(text.size()), String::k16Bit);
    }
    static std::u16string unitsOf(const String* string)
    {
        std::u16string text;
        for (int32_t i = 0; i < string->length(); ++i)
            text += string->charCodeAtUnchecked(i);
        return text;
    }
    static std::string textOf(const String* string)
    {
        std::string text;
        for (int32_t i = 0; i < string->length(); ++i)
            text += static_cast<char>(string->charCodeAtUnchecked(i));
        return text;
    }

    tbgc::test::GCFixture f;
    StringContext* context;
    StringHolder* holder;
};

} // namespace mvmplus::test
