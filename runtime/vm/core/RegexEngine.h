#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct real_pcre;
struct pcre2_real_code_8;
struct pcre2_real_general_context_8;
struct pcre2_real_compile_context_8;
struct pcre2_real_match_context_8;
struct pcre2_real_match_data_8;

namespace mvmplus {

class Toplevel;

// The option and information codes of the selected regular-expression engine. Callers pass these,
// never an engine's own constants. The classic engine's values hold until selectRegexEngine picks
// the newer one.
struct RegexCodes {
    uint32_t utf8;
    uint32_t noUtfCheck;
    uint32_t caseless;
    uint32_t multiline;
    uint32_t dotAll;
    uint32_t extended;
    uint32_t infoNameEntrySize;
    uint32_t infoNameCount;
    uint32_t infoNameTable;
    uint32_t infoCaptureCount;
};

const RegexCodes& regexCodes();
bool regexUsesPcre2();
// Chooses the engine for the whole process, once, before any pattern is compiled.
void selectRegexEngine(bool usePcre2);

// The offsets of one match: byte offsets into the UTF-8 subject, -1 for a group that did not take
// part. Lives on the caller's stack for one engine call at a time.
class RegexMatch {
public:
    static constexpr int32_t kClassicVectorSize = 99;

    RegexMatch() = default;
    ~RegexMatch();
    RegexMatch(const RegexMatch&) = delete;
    RegexMatch& operator=(const RegexMatch&) = delete;

    int32_t start(int32_t group) const;
    int32_t end(int32_t group) const;

private:
    friend class RegexEngine;
    int32_t m_classic[kClassicVectorSize] = {};
    pcre2_real_match_data_8* m_data = nullptr;
    const size_t* m_vector = nullptr;
    uint32_t m_pairs = 0;
};

// One compiled pattern of the selected engine, on the system heap.
class RegexEngine {
public:
    RegexEngine();
    // Frees the compiled pattern and the contexts, unless they are borrowed.
    ~RegexEngine();
    RegexEngine(const RegexEngine&) = delete;
    RegexEngine& operator=(const RegexEngine&) = delete;

    // An engine that uses the owner's compiled pattern and contexts without owning them: it matches
    // and answers pattern queries like the owner, compiles nothing, and frees nothing when destroyed.
    // The owner must outlive it.
    static RegexEngine borrowedFrom(const RegexEngine& owner) { return RegexEngine(owner, Borrowing {}); }
    bool isBorrowed() const { return m_borrowed; }

    // Compiles the UTF-8 pattern (NUL-terminated at `length`) with the options; the newer engine
    // adds Unicode classes, unset back-references matching empty, \u escapes and empty classes.
    // `toplevel` raises the stack-overflow error when the pattern nests too deeply for the native
    // stack (it may be null: compilation then just fails). True when a compiled pattern resulted.
    bool compile(Toplevel* toplevel, const char* pattern, int32_t length, uint32_t options);
    bool isCompiled() const { return m_classic || m_code; }
    // Matches from the start byte offset: the number of the highest group set plus one, 0 when the
    // classic offset vector was too small, negative for no match or an error.
    int32_t exec(const char* subject, int32_t length, int32_t start, uint32_t options, RegexMatch& match);
    // A copy of group `index` of a match of `subject`; its byte length, or -1 for a group that did
    // not take part or is beyond the match.
    static int32_t getSubstring(const char* subject, const RegexMatch& match, int32_t index, std::string& out);
    // The engine's pattern information query; false on error.
    bool patternInfo(uint32_t what, void* out) const;

private:
    struct Borrowing { };
    RegexEngine(const RegexEngine& owner, Borrowing);

    // The compiled data belongs to another owner and is not freed.
    bool m_borrowed = false;
    real_pcre* m_classic = nullptr;
    pcre2_real_code_8* m_code = nullptr;
    pcre2_real_general_context_8* m_general = nullptr;
    pcre2_real_compile_context_8* m_compileContext = nullptr;
    pcre2_real_match_context_8* m_matchContext = nullptr;
};

} // namespace mvmplus
