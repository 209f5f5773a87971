#pragma once

#include "tools/libgen/DeclarationError.h"

#include <string>
#include <string_view>
#include <vector>

namespace tapestry::libgen {

enum class TokenKind {
    Identifier, // names and keywords alike; the parser tells them apart
    String, // text holds the decoded UTF-8 value
    Number, // text holds the literal as written
    Punctuator, // { } ( ) [ ] ; , : = . * < > - and the two-character ".<" and three-character "..."
    Pragma, // a line comment starting with "//@"; text holds what follows the "@"
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    SourceLocation location;

    bool is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
    bool isPunctuator(std::string_view t) const { return is(TokenKind::Punctuator, t); }
    bool isIdentifier(std::string_view t) const { return is(TokenKind::Identifier, t); }
};

// Splits a declaration file into tokens. Comments are dropped except pragma comments. Raises
// DeclarationError for characters, strings, numbers and comments it cannot read.
std::vector<Token> tokenize(const std::string& file, std::string_view source);

} // namespace tapestry::libgen
