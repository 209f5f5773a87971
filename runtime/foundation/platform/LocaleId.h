#pragma once

#include <string>

namespace tapestry {

// A locale identifier taken apart: language (lower case), script (title case) and region (upper case).
// An empty language means no identifier.
struct LocaleId {
    LocaleId() = default;
    // Parses the text when one is given.
    explicit LocaleId(const char* text);

    // Runs of ASCII letters and digits (and non-ASCII letters and digits) separated by one character
    // each: a language of 2 or 3, an optional script of 4, an optional region of 2 or 3. Anything else
    // fails and clears all three. The default script of the language is then applied.
    bool parse(const char* text);
    // language[-script][-region]: the script only for languages that need it (zh without region).
    std::string format(char separator) const;
    // language[-script]: the script for languages that need it and for zh.
    std::string formatLanguageAndScript(char separator) const;

    std::string language;
    std::string script;
    std::string region;
};

// The user's preferred locales as one text ("zh-TW;de"), from LANGUAGE (a ":" list), else LC_ALL, else
// LANG; entries that do not parse are left out; "en" when none is left. Read once and kept.
std::string preferredLanguages();
// The same, read now.
std::string preferredLanguagesFromEnvironment();

// True when the name begins, without regard to ASCII case, with the name of an entry of the volumes
// directory (entries starting with "." are skipped); false when the directory cannot be opened.
bool isOnMountedVolume(const char* name, const char* volumesDirectory = "/Volumes/");

// Frees the buffer the cell points to (sysFree) and leaves the cell as it is.
void freeBufferKeepCell(void** cell);

// The legacy clipboard of the classic text field: this platform has none.
void clipboardBegin();
void clipboardEnd();
void clipboardPutText(const char* text);
// Frees and clears *text; no text.
bool clipboardTakeText(char** text);
bool clipboardTakeRichText(char** text);
bool clipboardHasText();

} // namespace tapestry
