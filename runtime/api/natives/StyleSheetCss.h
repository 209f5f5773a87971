#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tapestry {

// The CSS text a style sheet parses, read into styles by selector. The readers are lenient in the
// ways content relies on (a value runs to its line end, trailing blanks stay) and refuse what cannot
// be read (nullopt); they never look outside the text.
struct CssStyle {
    // Lower-cased (ASCII).
    std::string selector;
    // Property names in script form ("fontSize"), raw values; a name appears once, in the order it
    // was first set.
    std::vector<std::pair<std::string, std::string>> properties;

    void set(const std::string& name, std::string value);
};

// The styles of the text in the order their selectors first appear; a later rule for the same
// selector replaces the earlier one's properties. Nullopt for a syntax error or a selector group of
// more than 16 selectors; an empty or blank text gives no styles.
std::optional<std::vector<CssStyle>> parseCssStyles(std::string_view text);

// A property name in script form: each "-" is dropped and the character after it upper-cased when it
// is a lower-case ASCII letter ("font-size" gives "fontSize"); a final "-" stays.
std::string cssPropertyName(std::string_view name);

// A font list in runtime names: comma-separated, quoted or not; "sans-serif", "serif" and "mono"
// become "_sans", "_serif" and "_typewriter"; joined with "," . Nullopt when no name was found.
std::optional<std::string> parseCssFontFamily(std::string_view text);

// "#" and up to six hexadecimal digits, then only blanks: the digits' value as read ("#fff" is
// 0xFFF). 0 for anything else.
uint32_t parseCssColor(std::string_view text);

// The position after the CSS white space (tab, line feed, carriage return, space) and comments ("/*"
// to "*/" or the end of the text) from `at`: after a comment, only when white space follows it does
// skipping go on, so a comment right after a comment stays.
size_t skipCssSpace(std::string_view text, size_t at);

// The older scripting model's reading of style sheet text, for content of the version: selectors as
// written (one word each: "p span" is refused), comments skipped between the tokens, a property name
// kept with the blanks and comments before its ":" ("color " for "color : red"). Content of version 7
// and earlier skips only white space at a declaration's start, so an empty block "{ }" or a comment
// there is refused; from version 8 an empty block is an empty style. The text may not end after "{"
// or inside a declaration, but may end after a ";". A later rule's selector replaces the earlier
// style. Nullopt when anything is refused.
std::optional<std::vector<CssStyle>> parseClassicCssStyles(std::string_view text, int32_t contentVersion);

// Exactly "#" and six hexadecimal digits: their value; nullopt for anything else.
std::optional<uint32_t> parseCssHexColor(std::string_view text);

} // namespace tapestry
