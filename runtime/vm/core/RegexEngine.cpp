#include "runtime/vm/core/RegexEngine.h"

#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre.h>
#include <pcre2.h>

namespace mvmplus {

namespace {

// Unicode classes for \d, \w and the like; unset back-references match the empty string; \u
// escapes; empty character classes.
constexpr uint32_t kPcre2CompileExtras
    = PCRE2_UCP | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS;
static_assert(kPcre2CompileExtras == 0x20203);

constexpr RegexCodes kClassicCodes = { PCRE_UTF8, PCRE_NO_UTF8_CHECK, PCRE_CASELESS, PCRE_MULTILINE, PCRE_DOTALL,
    PCRE_EXTENDED, PCRE_INFO_NAMEENTRYSIZE, PCRE_INFO_NAMECOUNT, PCRE_INFO_NAMETABLE, PCRE_INFO_CAPTURECOUNT };
constexpr RegexCodes kPcre2Codes = { PCRE2_UTF, PCRE2_NO_UTF_CHECK, PCRE2_CASELESS,
    PCRE2_MULTILINE | PCRE2_ALLOW_EMPTY_CLASS, PCRE2_DOTALL, PCRE2_EXTENDED, PCRE2_INFO_NAMEENTRYSIZE,
    PCRE2_INFO_NAMECOUNT, PCRE2_INFO_NAMETABLE, PCRE2_INFO_CAPTURECOUNT };

RegexCodes s_codes = kClassicCodes;
bool s_usePcre2 = false;

// What the compile guard found: the core whose stack limit applies, and whether it was passed.
struct CompileGuard {
    MvmCore* core;
    bool overflowed;
};

// Runs as compilation descends into nested groups. Nothing may be thrown through the library, so
// a passed stack limit stops compilation and is raised once the library has returned.
int compileGuard(uint32_t, void* data)
{
    auto* guard = static_cast<CompileGuard*>(data);
    if (!guard->core)
        return 0;
    auto position = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (position < guard->core->realStackLimit()) {
        guard->overflowed = true;
        return 1;
    }
    return 0;
}

} // namespace

const RegexCodes& regexCodes() { return s_codes; }

bool regexUsesPcre2() { return s_usePcre2; }

void selectRegexEngine(bool usePcre2)
{
    s_usePcre2 = usePcre2;
    s_codes = usePcre2 ? kPcre2Codes : kClassicCodes;
}

RegexMatch::~RegexMatch() { pcre2_match_data_free(m_data); }

int32_t RegexMatch::start(int32_t group) const
{
    if (m_vector)
        return group >= 0 && uint32_t(group) < m_pairs && m_vector[2 * group] != PCRE2_UNSET
            ? static_cast<int32_t>(m_vector[2 * group])
            : -1;
    return group >= 0 && 2 * group + 1 < kClassicVectorSize ? m_classic[2 * group] : -1;
}

int32_t RegexMatch::end(int32_t group) const
{
    if (m_vector)
        return group >= 0 && uint32_t(group) < m_pairs && m_vector[2 * group + 1] != PCRE2_UNSET
            ? static_cast<int32_t>(m_vector[2 * group + 1])
            : -1;
    return group >= 0 && 2 * group + 1 < kClassicVectorSize ? m_classic[2 * group + 1] : -1;
}

RegexEngine::RegexEngine()
{
    if (!s_usePcre2)
        return;
    m_general = pcre2_general_context_create(nullptr, nullptr, nullptr);
    m_compileContext = pcre2_compile_context_create(m_general);
    m_matchContext = pcre2_match_context_create(m_general);
}

RegexEngine::RegexEngine(const RegexEngine& owner, Borrowing)
    : m_borrowed(true)
    , m_classic(owner.m_classic)
    , m_code(owner.m_code)
    , m_general(owner.m_general)
    , m_compileContext(owner.m_compileContext)
    , m_matchContext(owner.m_matchContext)
{
}

RegexEngine::~RegexEngine()
{
    if (m_borrowed)
        return;
    if (m_classic)
        pcre_free(m_classic);
    pcre2_code_free(m_code);
    pcre2_match_context_free(m_matchContext);
    pcre2_compile_context_free(m_compileContext);
    pcre2_general_context_free(m_general);
}

bool RegexEngine::compile(Toplevel* toplevel, const char* pattern, int32_t length, uint32_t options)
{
    // A new pattern would replace the owner's and never be freed.
    if (m_borrowed)
        return false;
    if (!s_usePcre2) {
        const char* error = nullptr;
        int errorOffset = 0;
        m_classic = pcre_compile(pattern, static_cast<int>(options), &error, &errorOffset, nullptr);
        return m_classic;
    }
    if (!m_compileContext)
        return false;
    CompileGuard guard { toplevel ? toplevel->core() : nullptr, false };
    pcre2_set_compile_recursion_guard(m_compileContext, compileGuard, &guard);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), static_cast<PCRE2_SIZE>(length),
        options | kPcre2CompileExtras, &errorCode, &errorOffset, m_compileContext);
    pcre2_set_compile_recursion_guard(m_compileContext, nullptr, nullptr);
    if (guard.overflowed)
        guard.core->stackOverflow(toplevel);
    return m_code;
}

int32_t RegexEngine::exec(const char* subject, int32_t length, int32_t start, uint32_t options, RegexMatch& match)
{
    match.m_vector = nullptr;
    match.m_pairs = 0;
    if (m_classic) {
        return pcre_exec(m_classic, nullptr, subject, length, start, static_cast<int>(options), match.m_classic,
            RegexMatch::kClassicVectorSize);
    }
    if (!m_code)
        return PCRE2_ERROR_NOMATCH;
    if (!match.m_data)
        match.m_data = pcre2_match_data_create_from_pattern(m_code, m_general);
    if (!match.m_data)
        return PCRE2_ERROR_NOMEMORY;
    int result = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject), static_cast<PCRE2_SIZE>(length),
        static_cast<PCRE2_SIZE>(start), options, match.m_data, m_matchContext);
    if (result > 0) {
        match.m_vector = pcre2_get_ovector_pointer(match.m_data);
        match.m_pairs = pcre2_get_ovector_count(match.m_data);
    }
    return result;
}

int32_t RegexEngine::getSubstring(const char* subject, const RegexMatch& match, int32_t index, std::string& out)
{
    int32_t start = match.start(index);
    int32_t end = match.end(index);
    if (start < 0 || end < start)
        return -1;
    out.assign(subject + start, static_cast<size_t>(end - start));
    return end - start;
}

bool RegexEngine::patternInfo(uint32_t what, void* out) const
{
    if (m_classic)
        return pcre_fullinfo(m_classic, nullptr, static_cast<int>(what), out) == 0;
    return m_code && pcre2_pattern_info(m_code, what, out) == 0;
}

} // namespace mvmplus
