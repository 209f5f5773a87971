/*
 * Turns verbose filter text into rule objects and tests methods against them. The parser picks one
 * of three rule classes from the first characters at the cursor, consumes that rule's text and
 * returns a heap object for the caller to delete. Repeated calls walk through a separated list,
 * because each successful call leaves the cursor at the start of the next rule. The name and
 * pattern rules compare the text that getMethodName composes, while the range rule looks at
 * numbers only.
 */
#include "runtime/vm/core/MethodFilterRule.h"

#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"

// Has to precede the include: it makes the unsuffixed PCRE2 names stand for the 8-bit library,
// which takes the UTF-8 bytes used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>

namespace mvmplus {

namespace {

std::string methodName(MethodInfo* method)
{
    std::string text;
    appendStringText(text, method->getMethodName());
    return text;
}

class ExactNameRule final : public MethodFilterRule {
public:
    explicit ExactNameRule(std::string text)
        : m_text(std::move(text))
    {
    }
    bool match(MethodInfo* method) const override { return methodName(method) == m_text; }
    std::string print() const override { return "methods with a name that exactly matches '" + m_text + "'"; }

private:
    std::string m_text;
};

class PatternRule final : public MethodFilterRule {
public:
    explicit PatternRule(std::string pattern)
        : m_text(std::move(pattern))
    {
        int code = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(m_text.data()), m_text.size(), PCRE2_UTF, &code, &offset, nullptr);
        // A pattern that does not compile still gives a rule: m_code stays null, so match accepts
        // no method, and print shows the error text built below.
        if (m_code)
            return;
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        m_text = "*** REGULAR EXPRESSION PARSE ERROR *** : " + std::string(reinterpret_cast<const char*>(message))
            + " in " + m_text;
    }
    ~PatternRule() override { pcre2_code_free(m_code); }

    bool match(MethodInfo* method) const override
    {
        if (!m_code)
            return false;
        std::string name = methodName(method);
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code, nullptr);
        // The search is not anchored, so the pattern "get" is found inside "Foo/get x". A negative
        // result covers both no match and a matching error.
        int result = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data, nullptr);
        pcre2_match_data_free(data);
        return result >= 0;
    }
    std::string print() const override { return "methods with names matching '" + m_text + "'"; }

private:
    std::string m_text;
    pcre2_code* m_code = nullptr;
};

class IndexRangeRule final : public MethodFilterRule {
public:
    IndexRangeRule(uint32_t low, uint32_t high)
        : m_low(low)
        , m_high(high)
    {
    }
    bool match(MethodInfo* method) const override
    {
        // A negative base index counts as 0. With base 100 and method id 5 the index is 105; 64
        // bits keep the comparison with the unsigned bounds signed and exact.
        int64_t index = int64_t(std::max(method->pool()->baseMethodIndex(), 0)) + method->methodId();
        return (!m_low || index >= m_low) && (!m_high || index <= m_high);
    }
    std::string print() const override
    {
        return "methods processed in the range " + (m_low ? std::to_string(m_low) : std::string()) + "-"
            + (m_high ? std::to_string(m_high) : std::string());
    }

private:
    uint32_t m_low;
    uint32_t m_high;
};

uint32_t readNumber(const char*& cursor)
{
    uint64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*cursor))) {
        // Saturates instead of wrapping: "4294967296" reads as 4294967295, and the remaining
        // digits are still consumed.
        value = std::min<uint64_t>(value * 10 + uint64_t(*cursor - '0'), UINT32_MAX);
        ++cursor;
    }
    return static_cast<uint32_t>(value);
}

// Moves the cursor past the separator that ends a rule, if it is there.
void skipSeparator(const char*& cursor, char separator)
{
    if (*cursor == separator)
        ++cursor;
}

} // namespace

MethodFilterRule* MethodFilterRule::parse(const char*& cursor, char separator)
{
    const char* p = cursor;
    if (!*p || *p == separator)
        return nullptr;
    MethodFilterRule* rule;
    if (*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        rule = new IndexRangeRule(0, readNumber(p));
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
        uint32_t low = readNumber(p);
        // With ',' as the separator, "10-20" gives [10, 20], while "7,9" gives [7, 7] and then, at
        // the end of the text, [9, open].
        if (*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) {
            ++p;
            rule = new IndexRangeRule(low, readNumber(p));
        } else if (*p) {
            rule = new IndexRangeRule(low, low);
        } else {
            rule = new IndexRangeRule(low, 0);
        }
    } else if (*p == '%') {
        const char* start = ++p;
        // Only '%' or the end stops a pattern, so it may contain the separator.
        while (*p && *p != '%')
            ++p;
        rule = new PatternRule(std::string(start, p));
        if (*p == '%')
            ++p;
    } else {
        const char* start = p;
        while (*p && *p != separator)
            ++p;
        rule = new ExactNameRule(std::string(start, p));
    }
    skipSeparator(p, separator);
    // The caller's cursor moves only here; a null return leaves it on the separator or the end.
    cursor = p;
    return rule;
}

} // namespace mvmplus
