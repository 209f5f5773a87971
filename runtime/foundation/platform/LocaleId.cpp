/*
 * Takes locale names apart into language, script and region, puts them together again, and builds
 * the user's language list from the environment. Each environment entry goes through stripCodeset,
 * canonicalLocale, LocaleId::parse and LocaleId::format, in that order. Parsing ends by filling in
 * a script, and formatting shows it only where it tells something. The remaining functions are a
 * volume-name test and a clipboard that holds no text.
 */
#include "runtime/foundation/platform/LocaleId.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

namespace tapestry {

namespace {

// The length in bytes of the run of letters and digits at the start of the text.
size_t alnumRunLength(const char* text, size_t* characters)
{
    // The result counts bytes while *characters counts code points, because parse judges a run by
    // its characters but advances by bytes: "é1" is 3 bytes and 2 characters.
    size_t length = std::strlen(text);
    size_t offset = 0;
    *characters = 0;
    while (offset < length) {
        auto byte = static_cast<uint8_t>(text[offset]);
        if (byte < 0x80) {
            if (!std::isalnum(byte))
                break;
            ++offset;
        } else {
            int32_t next = static_cast<int32_t>(offset);
            UChar32 c;
            U8_NEXT(reinterpret_cast<const uint8_t*>(text), next, static_cast<int32_t>(length), c);
            // U8_NEXT sets c negative for malformed UTF-8, which ends the run before the bad
            // bytes; offset moves only once the character is accepted.
            if (c < 0 || !u_isalnum(c))
                break;
            offset = static_cast<size_t>(next);
        }
        ++*characters;
    }
    return offset;
}

void toLower(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(foldLower(static_cast<uint8_t>(c)));
}

void toUpper(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(foldUpper(static_cast<uint8_t>(c)));
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text == name)
            return true;
    }
    return false;
}

bool languageNeedsScript(const std::string& language)
{
    // The list is narrower than that of applyDefaultScript: "pa" and "mn" can get a script there
    // but are not here, so "pa-PK" holds "Arab" and still formats as "pa-PK".
    return isOneOf(language, { "az", "bs", "ha", "iu", "sr", "tg", "uz" });
}

void applyDefaultScript(LocaleId& id)
{
    const std::string& language = id.language;
    const std::string& region = id.region;
    bool noScript = id.script.empty();
    // The first matching branch wins, and some override a script that was given. "zh-Hans-TW"
    // becomes "Hant" because its region decides, while "zh-Hant" without a region keeps its
    // script, as only the noScript branch is left for it.
    if (isOneOf(language, { "az", "bs", "sr", "tg", "uz" }) && noScript)
        id.script = "Cyrl";
    else if (language == "iu" && noScript)
        id.script = "Cans";
    else if (language == "ha" && (isOneOf(region, { "GH", "NE" }) || noScript))
        id.script = "Latn";
    else if (language == "zh" && isOneOf(region, { "CN", "SG" }))
        id.script = "Hans";
    else if (language == "zh" && isOneOf(region, { "TW", "HK", "MO" }))
        id.script = "Hant";
    else if (language == "zh" && noScript)
        id.script = "Hans";
    else if (language == "mn" && region == "CN")
        id.script = "Mong";
    else if (language == "mn" && region == "SG")
        id.script = "Cyrl";
    else if (language == "pa" && region == "PK")
        id.script = "Arab";
    else if (language == "pa" && region == "IN")
        id.script = "Guru";
}

// A POSIX locale name without its code set and modifier ("de_DE.UTF-8@euro" gives "de_DE").
std::string stripCodeset(const std::string& name)
{
    size_t end = name.find_first_of(".@");
    return end == std::string::npos ? name : name.substr(0, end);
}

std::string canonicalLocale(const std::string& name)
{
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_canonicalize(name.c_str(), buffer, sizeof(buffer), &status);
    // A name that ICU rejects, or whose result would not fit with its terminator, goes back
    // unchanged, so parse decides whether it is usable.
    if (U_FAILURE(status) || length >= static_cast<int32_t>(sizeof(buffer)))
        return name;
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace

LocaleId::LocaleId(const char* text)
{
    if (text)
        parse(text);
}

bool LocaleId::parse(const char* text)
{
    language.clear();
    script.clear();
    region.clear();
    // The state is the last part accepted: 0 none, 1 language, 2 script, 3 region. It only grows,
    // so parts cannot repeat or change order, and any run after a region fails: "de-DE-1996" is
    // refused.
    int state = 0;
    const char* cursor = text ? text : "";
    bool any = false;
    while (*cursor) {
        size_t characters;
        size_t bytes = alnumRunLength(cursor, &characters);
        std::string run(cursor, bytes);
        bool accepted = true;
        // An empty run has 0 characters and matches no branch, so a leading separator or two in a
        // row fail the parse. A single trailing separator passes, because the loop ends after
        // skipping it.
        if (state == 0 && (characters == 2 || characters == 3)) {
            language = run;
            state = 1;
        } else if (state == 1 && characters == 4) {
            script = run;
            state = 2;
        } else if ((state == 1 || state == 2) && (characters == 2 || characters == 3)) {
            region = run;
            state = 3;
        } else {
            accepted = false;
        }
        if (!accepted) {
            language.clear();
            script.clear();
            region.clear();
            return false;
        }
        any = true;
        cursor += bytes;
        // A separator may be a multi-byte character and is skipped whole; the cap at the remaining
        // length keeps a cut-off sequence from moving the cursor past the terminator.
        if (*cursor)
            cursor += std::min<size_t>(utf8SequenceLength(static_cast<uint8_t>(*cursor)), std::strlen(cursor));
    }
    if (!any)
        return false;
    toLower(language);
    if (!script.empty()) {
        toLower(script);
        script[0] = static_cast<char>(foldUpper(static_cast<uint8_t>(script[0])));
    }
    toUpper(region);
    // This has to follow the case changes, since its comparisons expect a lower-case language and
    // an upper-case region.
    applyDefaultScript(*this);
    return true;
}

std::string LocaleId::format(char separator) const
{
    std::string text = language;
    // Parsed "zh" gives "zh-Hans", but "zh-TW" stays "zh-TW" because the region already implies
    // "Hant"; "sr-RS" gives "sr-Cyrl-RS".
    if (!script.empty() && (languageNeedsScript(language) || (language == "zh" && region.empty())))
        text += separator + script;
    if (!region.empty())
        text += separator + region;
    return text;
}

std::string LocaleId::formatLanguageAndScript(char separator) const
{
    std::string text = language;
    if (!script.empty() && (languageNeedsScript(language) || language == "zh"))
        text += separator + script;
    return text;
}

std::string preferredLanguagesFromEnvironment()
{
    std::string list;
    // The first variable that is set and not empty supplies the whole list; the others are not
    // merged in.
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            list = value;
            break;
        }
    }
    std::string result;
    size_t start = 0;
    // After the last entry start is one past the size, which ends the loop. For "de_DE:fr" (8
    // bytes) start goes 0, 6, 9 and the result is "de-DE;fr".
    while (start <= list.size() && !list.empty()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = stripCodeset(list.substr(start, end - start));
        start = end + 1;
        if (entry.empty())
            continue;
        LocaleId id;
        if (!id.parse(canonicalLocale(entry).c_str()))
            continue;
        if (!result.empty())
            result += ';';
        result += id.format('-');
    }
    return result.empty() ? std::string("en") : result;
}

std::string preferredLanguages()
{
    static std::once_flag once;
    static std::string* cached;
    // The string is never deleted, so it stays readable while static objects are destroyed;
    // call_once lets threads race to the first call.
    std::call_once(once, [] { cached = new std::string(preferredLanguagesFromEnvironment()); });
    return *cached;
}

bool isOnMountedVolume(const char* name, const char* volumesDirectory)
{
    DIR* directory = ::opendir(volumesDirectory);
    if (!directory)
        return false;
    bool found = false;
    while (struct dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        if (name && matchPrefixNoCase(name, entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

void freeBufferKeepCell(void** cell)
{
    // The cell still holds the old address afterwards, so the caller must overwrite it before
    // using it again; clipboardTakeText clears its cell instead.
    if (cell)
        tbgc::sysFreeIfSet(*cell);
}

void clipboardBegin() { }
void clipboardEnd() { }
void clipboardPutText(const char*) { }

bool clipboardTakeText(char** text)
{
    if (text) {
        tbgc::sysFreeIfSet(*text);
        *text = nullptr;
    }
    return false;
}

// Unlike clipboardTakeText, this leaves the caller's pointer untouched.
bool clipboardTakeRichText(char**) { return false; }
bool clipboardHasText() { return false; }

} // namespace tapestry
