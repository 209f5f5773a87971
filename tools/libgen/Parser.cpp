/*
 * Turns the text of a declaration file into a tree of definitions by recursive descent. The
 * constructor tokenizes the whole source, then script() or standaloneType() walks the tokens
 * through one shared index, m_index, which only moves forward. Methods decide by looking at the
 * current token and at most one beyond it, so there is no backtracking. The first error throws a
 * DeclarationError and ends the parse, so a caller gets a complete result or none. Function bodies
 * hold no general code, only the function expressions that are stored somewhere.
 */
#include "tools/libgen/Parser.h"

#include "tools/libgen/Lexer.h"

#include <algorithm>
#include <array>

namespace tapestry::libgen {

namespace {

// attributes() stops at these words, and definition() branches on them. A definition word absent
// from this list would be read as a user namespace, since it is followed by an identifier, as in
// "class Foo".
constexpr std::array kDefinitionKeywords { std::string_view("class"), std::string_view("interface"),
    std::string_view("function"), std::string_view("var"), std::string_view("const"), std::string_view("namespace") };
// Each word needs its branch in attributes(): the last one there is a plain else, so a word added
// only here would set isOverride.
constexpr std::array kAttributeKeywords { std::string_view("public"), std::string_view("private"),
    std::string_view("protected"), std::string_view("internal"), std::string_view("static"), std::string_view("final"),
    std::string_view("dynamic"), std::string_view("native"), std::string_view("override") };

// Keywords arrive as ordinary identifier tokens, so the kind is checked too: a string literal
// "class" has the same text but is not a keyword.
bool isOneOf(const Token& token, const auto& words)
{
    return token.kind == TokenKind::Identifier && std::find(words.begin(), words.end(), token.text) != words.end();
}

// Words a token for the "found ..." part of an error message. The end of the file gets a phrase of
// its own instead of its token text.
std::string describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::End:
        return "end of file";
    case TokenKind::String:
        return "string \"" + token.text + "\"";
    case TokenKind::Pragma:
        return "pragma '//@" + token.text + "'";
    default:
        return "'" + token.text + "'";
    }
}

// Holds the token list and the read position for one source. The list does not change after
// construction, so a Token reference from peek() or next() stays valid while parsing moves on;
// several methods use such a reference after advancing.
class Parser {
public:
    Parser(const std::string& path, std::string_view source)
        : m_tokens(tokenize(path, source))
    {
    }

    // Reads definitions until the end of the file. Packages add theirs to the same list, so
    // written order is kept across package blocks and file-level code.
    ScriptFile script(const std::string& path)
    {
        ScriptFile file { .path = path, .definitions = {}, .initialiserPending = false };
        std::vector<std::string> fileImports;
        while (!at(TokenKind::End)) {
            if (pragma(file))
                continue;
            if (peek().isIdentifier("package")) {
                packageBlock(file);
                continue;
            }
            if (peek().isIdentifier("import")) {
                fileImports.push_back(importName());
                continue;
            }
            if (peek().isPunctuator(";")) {
                next();
                continue;
            }
            // The definition takes a copy of the imports read so far, so an import written further
            // down does not reach it. Imports at file level are not passed to package blocks,
            // which gather their own.
            file.definitions.push_back(
                { .package = "", .filePrivate = true, .imports = fileImports, .body = definition() });
        }
        return file;
    }

    // Requires the type to use up the whole source: "int" is accepted, while "int x" fails at "x".
    TypeRef standaloneType()
    {
        TypeRef parsed = type();
        expectEnd();
        return parsed;
    }

private:
    // Looking past the end gives the last token again, so peek(1) needs no bounds check by the
    // caller. The list must hold at least one token, because size() - 1 is unsigned and would wrap
    // on an empty one.
    const Token& peek(size_t ahead = 0) const { return m_tokens[std::min(m_index + ahead, m_tokens.size() - 1)]; }
    bool at(TokenKind kind) const { return peek().kind == kind; }
    // Returns the current token and then advances, but stays put on the last one. A loop that
    // waits for a closing brace must therefore test for End itself or call something that throws
    // there.
    const Token& next()
    {
        const Token& token = peek();
        if (m_index < m_tokens.size() - 1)
            ++m_index;
        return token;
    }
    [[noreturn]] void fail(const Token& token, const std::string& message) const
    {
        throw DeclarationError(token.location, message);
    }
    [[noreturn]] void expected(const std::string& what) const
    {
        fail(peek(), "expected " + what + ", found " + describe(peek()));
    }
    const Token& expectPunctuator(std::string_view text)
    {
        if (!peek().isPunctuator(text))
            expected("'" + std::string(text) + "'");
        return next();
    }
    const Token& expectIdentifier(const std::string& what)
    {
        if (!at(TokenKind::Identifier))
            expected(what);
        return next();
    }
    void expectKeyword(std::string_view word)
    {
        if (!peek().isIdentifier(word))
            expected("'" + std::string(word) + "'");
        next();
    }
    void expectEnd()
    {
        if (!at(TokenKind::End))
            expected("end of file");
    }
    // Consumes the punctuator only if it is the current token; otherwise the position is
    // unchanged, so callers can try alternatives in turn.
    bool acceptPunctuator(std::string_view text)
    {
        if (!peek().isPunctuator(text))
            return false;
        next();
        return true;
    }

    bool pragma(ScriptFile& file)
    {
        if (!at(TokenKind::Pragma))
            return false;
        const Token& token = next();
        if (token.text != "pending")
            fail(token, "unknown pragma '//@" + token.text + "' (libgen knows '//@pending')");
        if (file.initialiserPending)
            fail(token, "the script initialiser is already marked pending");
        file.initialiserPending = true;
        return true;
    }

    std::string dottedName(const std::string& what)
    {
        std::string name = expectIdentifier(what).text;
        // The dot is taken only when an identifier follows. For "a.b.*" this stops after "a.b" and
        // leaves ".*" for importName(); in "a.b = c.d" it stops at the "=".
        while (peek().isPunctuator(".") && peek(1).kind == TokenKind::Identifier) {
            next();
            name += "." + next().text;
        }
        return name;
    }

    // A wildcard stays part of the returned text: "import a.b.*;" gives "a.b.*" and "import
    // a.b.C;" gives "a.b.C".
    std::string importName()
    {
        expectKeyword("import");
        std::string name = dottedName("a package or definition name");
        if (acceptPunctuator(".")) {
            expectPunctuator("*");
            name += ".*";
        }
        expectPunctuator(";");
        return name;
    }

    void packageBlock(ScriptFile& file)
    {
        expectKeyword("package");
        std::string name;
        // The name may be left out: "package { ... }" yields an empty package name. Since
        // file-level definitions have an empty package as well, filePrivate is what tells the two
        // apart.
        if (at(TokenKind::Identifier))
            name = dottedName("a package name");
        expectPunctuator("{");
        std::vector<std::string> imports;
        while (!acceptPunctuator("}")) {
            // Tested here so that the message names the unclosed package; definition() would
            // otherwise complain about a definition that is not there.
            if (at(TokenKind::End))
                expected("'}' closing the package");
            if (pragma(file))
                continue;
            if (peek().isIdentifier("import")) {
                imports.push_back(importName());
                continue;
            }
            if (acceptPunctuator(";"))
                continue;
            if (peek().isIdentifier("package"))
                fail(peek(), "packages do not nest");
            file.definitions.push_back(
                { .package = name, .filePrivate = false, .imports = imports, .body = definition() });
        }
    }

    // Reads zero or more bracketed entries. "[Name]" and "[Name()]" both give an entry without
    // items, and a comma before the closing parenthesis is accepted.
    std::vector<Metadata> metadataList()
    {
        std::vector<Metadata> list;
        while (peek().isPunctuator("[")) {
            Metadata metadata;
            metadata.location = next().location;
            metadata.name = expectIdentifier("a metadata name").text;
            if (acceptPunctuator("(")) {
                while (!peek().isPunctuator(")")) {
                    MetadataItem item;
                    // Only an identifier directly followed by "=" is a key. In [Event(name="x",
                    // y)] the first item has key "name" and value "x"; the second has value "y"
                    // and its key is left unset.
                    if (at(TokenKind::Identifier) && peek(1).isPunctuator("=")) {
                        item.key = next().text;
                        next();
                    }
                    if (at(TokenKind::String) || at(TokenKind::Identifier) || at(TokenKind::Number))
                        item.value = next().text;
                    else
                        expected("a metadata value");
                    metadata.items.push_back(std::move(item));
                    if (!acceptPunctuator(","))
                        break;
                }
                expectPunctuator(")");
            }
            expectPunctuator("]");
            list.push_back(std::move(metadata));
        }
        return list;
    }

    // Reads attributes in whatever order they are written, up to a definition keyword or a token
    // that cannot be one. The location is that of the first token, even when no attribute follows.
    Attributes attributes()
    {
        Attributes result;
        result.location = peek().location;
        while (at(TokenKind::Identifier) && !isOneOf(peek(), kDefinitionKeywords)) {
            const Token& token = peek();
            bool namespaceAttribute = !isOneOf(token, kAttributeKeywords);
            // A user namespace is an identifier followed by another attribute or a definition.
            if (namespaceAttribute && peek(1).kind != TokenKind::Identifier)
                break;
            next();
            // The four access words and a user namespace exclude one another, so both fields are
            // checked. Repeating the same word, as in "public public", fails here too.
            auto setAccess = [&](Access access) {
                if (result.access != Access::Unspecified || !result.namespaceName.empty())
                    fail(token, "more than one access attribute");
                result.access = access;
            };
            auto setFlag = [&](bool& flag) {
                if (flag)
                    fail(token, "attribute '" + token.text + "' given twice");
                flag = true;
            };
            if (namespaceAttribute) {
                if (result.access != Access::Unspecified || !result.namespaceName.empty())
                    fail(token, "more than one access attribute");
                result.namespaceName = token.text;
            } else if (token.text == "public")
                setAccess(Access::Public);
            else if (token.text == "private")
                setAccess(Access::Private);
            else if (token.text == "protected")
                setAccess(Access::Protected);
            else if (token.text == "internal")
                setAccess(Access::Internal);
            else if (token.text == "static")
                setFlag(result.isStatic);
            else if (token.text == "final")
                setFlag(result.isFinal);
            else if (token.text == "dynamic")
                setFlag(result.isDynamic);
            else if (token.text == "native")
                setFlag(result.isNative);
            else
                setFlag(result.isOverride);
        }
        return result;
    }

    // Leaves out the location, which attributes() sets in any case. A new attribute must be added
    // here, or member() would accept it in front of a stored function and drop it.
    bool hasAttributes(const Attributes& a) const
    {
        return a.access != Access::Unspecified || !a.namespaceName.empty() || a.isStatic || a.isFinal || a.isDynamic
            || a.isNative || a.isOverride;
    }

    DefinitionBody definition()
    {
        std::vector<Metadata> metadata = metadataList();
        Attributes attrs = attributes();
        const Token& keyword = peek();
        if (keyword.isIdentifier("class") || keyword.isIdentifier("interface"))
            return classDefinition(std::move(metadata), attrs);
        // The empty class name keeps function() from treating a function outside a class as a
        // constructor.
        if (keyword.isIdentifier("function"))
            return function(std::move(metadata), attrs, "");
        if (keyword.isIdentifier("var") || keyword.isIdentifier("const"))
            return variable(std::move(metadata), attrs);
        if (keyword.isIdentifier("namespace"))
            return namespaceDefinition(std::move(metadata), attrs);
        // expected() does not return, so this path needs no return value.
        expected("a definition (class, interface, function, var, const or namespace)");
    }

    ClassDecl classDefinition(std::vector<Metadata> metadata, const Attributes& attrs)
    {
        ClassDecl decl;
        decl.metadata = std::move(metadata);
        decl.attributes = attrs;
        decl.location = peek().location;
        decl.isInterface = next().text == "interface";
        decl.name = expectIdentifier(decl.isInterface ? "an interface name" : "a class name").text;
        // An interface's "extends" may name several types, and they go into the same list that a
        // class fills from "implements". A class takes a single base, and "extends" must come
        // before "implements".
        if (decl.isInterface) {
            if (peek().isIdentifier("extends")) {
                next();
                decl.interfaces = typeList();
            }
        } else {
            if (peek().isIdentifier("extends")) {
                next();
                decl.base = type();
            }
            if (peek().isIdentifier("implements")) {
                next();
                decl.interfaces = typeList();
            }
        }
        expectPunctuator("{");
        while (!acceptPunctuator("}")) {
            if (at(TokenKind::End))
                expected("'}' closing " + decl.name);
            if (at(TokenKind::Pragma))
                fail(peek(), "pragmas belong at file level, not inside a class");
            if (acceptPunctuator(";"))
                continue;
            decl.members.push_back(member(decl.name));
        }
        return decl;
    }

    std::vector<TypeRef> typeList()
    {
        std::vector<TypeRef> list { type() };
        while (acceptPunctuator(","))
            list.push_back(type());
        return list;
    }

    // Metadata and attributes are read before the kind of member is known, then handed on to the
    // method that builds it.
    ClassMember member(const std::string& className)
    {
        std::vector<Metadata> metadata = metadataList();
        Attributes attrs = attributes();
        const Token& keyword = peek();
        if (keyword.isIdentifier("function"))
            return function(std::move(metadata), attrs, className);
        if (keyword.isIdentifier("var") || keyword.isIdentifier("const"))
            return variable(std::move(metadata), attrs);
        // A stored function has nowhere to keep metadata or attributes, so it is accepted only
        // without them; with them, the error below is raised.
        if (metadata.empty() && !hasAttributes(attrs) && at(TokenKind::Identifier)
            && (peek(1).isPunctuator(".") || peek(1).isPunctuator("=")))
            return functionExpressionStatement();
        expected("a member (function, var or const) or a function stored by the class initialiser");
    }

    FunctionDecl function(std::vector<Metadata> metadata, const Attributes& attrs, const std::string& className)
    {
        FunctionDecl decl;
        decl.metadata = std::move(metadata);
        decl.attributes = attrs;
        decl.location = next().location; // 'function'
        // "get" and "set" mark an accessor only when a name follows: "function get size()" is a
        // getter called "size", while "function get(key)" is a method called "get".
        if ((peek().isIdentifier("get") || peek().isIdentifier("set")) && peek(1).kind == TokenKind::Identifier)
            decl.kind = next().text == "get" ? FunctionKind::Getter : FunctionKind::Setter;
        const Token& name = expectIdentifier("a function name");
        decl.name = name.text;
        // A getter or setter that shares the class's name stays an accessor, because only a plain
        // method is turned into a constructor.
        if (decl.kind == FunctionKind::Method && !className.empty() && decl.name == className)
            decl.kind = FunctionKind::Constructor;
        decl.signature = signature();
        // Checked after the signature because the result type is written after the parameters; the
        // error still points at the name.
        if (decl.kind == FunctionKind::Constructor && decl.signature.returnType)
            fail(name, "a constructor declares no result type");
        if (acceptPunctuator(";"))
            return decl;
        if (!peek().isPunctuator("{"))
            expected("';' or a body listing the functions the body creates");
        // Set even for an empty body, so "f() {}" and "f();" stay distinguishable after parsing.
        decl.hasBody = true;
        next();
        while (!acceptPunctuator("}")) {
            if (at(TokenKind::End))
                expected("'}' closing the body of " + decl.name);
            if (acceptPunctuator(";"))
                continue;
            if (!at(TokenKind::Identifier))
                fail(peek(), "a declaration body lists only the function expressions its compiled code creates");
            decl.functions.push_back(functionExpressionStatement());
        }
        return decl;
    }

    // `a.b = c.d = function (...) {};` or `var name = function (...) {};`
    FunctionExpression functionExpressionStatement()
    {
        FunctionExpression expression;
        expression.location = peek().location;
        // This form is reached only from a function body, since member() takes a leading "var" as
        // a variable. The type after the colon is checked for syntax and then dropped.
        if (peek().isIdentifier("var")) {
            next();
            expression.targets.push_back(expectIdentifier("a variable name").text);
            if (acceptPunctuator(":"))
                type();
            expectPunctuator("=");
        } else {
            const Token& start = peek();
            if (!at(TokenKind::Identifier) || peek().isIdentifier("function"))
                fail(start, "a declaration body lists only the function expressions its compiled code creates");
            // Each pass takes one target with its "=". For "a.b = c.d = function () {}" the
            // targets become "a.b" and "c.d", and the loop ends at "function". For "a = 5" it ends
            // at the number, which the next check rejects.
            do {
                expression.targets.push_back(dottedName("a target name"));
                if (!peek().isPunctuator("="))
                    fail(start, "a declaration body lists only the function expressions its compiled code creates");
                next();
            } while (at(TokenKind::Identifier) && !peek().isIdentifier("function"));
        }
        if (!peek().isIdentifier("function"))
            fail(peek(), "only function expressions can be stored here, found " + describe(peek()));
        next();
        if (at(TokenKind::Identifier))
            next(); // a function expression's own name is not used
        expression.signature = signature();
        expectPunctuator("{");
        if (!peek().isPunctuator("}"))
            fail(peek(), "function expressions in declarations have empty bodies; their code is compiled C++");
        next();
        acceptPunctuator(";");
        return expression;
    }

    // Reads the parameter list and the optional result type; returnType is set only when a colon
    // follows the closing parenthesis.
    Signature signature()
    {
        Signature result;
        expectPunctuator("(");
        if (!peek().isPunctuator(")")) {
            do {
                // The loop comes back here only after a comma, so a rest parameter followed by a
                // comma fails, whatever comes next.
                if (result.rest)
                    fail(peek(), "the rest parameter must be the last parameter");
                if (acceptPunctuator("...")) {
                    result.rest = expectIdentifier("the rest parameter's name").text;
                    if (acceptPunctuator(":")) {
                        TypeRef restType = type();
                        if (restType.kind != TypeRef::Kind::Named || restType.name != "Array")
                            fail(peek(), "a rest parameter is an Array");
                    }
                    // In a do-while loop, continue goes to the condition, so the comma is still
                    // tested. The checks on defaults are passed over, which lets "(a = 1,
                    // ...more)" through.
                    continue;
                }
                Parameter parameter;
                parameter.location = peek().location;
                parameter.name = expectIdentifier("a parameter name").text;
                if (acceptPunctuator(":"))
                    parameter.type = type();
                if (acceptPunctuator("="))
                    parameter.defaultValue = value();
                else if (!result.parameters.empty() && result.parameters.back().defaultValue)
                    throw DeclarationError(parameter.location,
                        "parameter '" + parameter.name + "' follows an optional parameter and needs a default");
                for (const Parameter& other : result.parameters) {
                    if (other.name == parameter.name)
                        throw DeclarationError(parameter.location, "parameter '" + parameter.name + "' declared twice");
                }
                result.parameters.push_back(std::move(parameter));
            } while (acceptPunctuator(","));
        }
        expectPunctuator(")");
        if (acceptPunctuator(":"))
            result.returnType = type();
        return result;
    }

    // For "*" the kind keeps its default. A parameterised type recurses through typeList():
    // "Vector.<int>" gives the name "Vector" with one parameter, "int".
    TypeRef type()
    {
        TypeRef result;
        result.location = peek().location;
        if (acceptPunctuator("*"))
            return result;
        if (peek().isIdentifier("void")) {
            next();
            result.kind = TypeRef::Kind::Void;
            return result;
        }
        result.kind = TypeRef::Kind::Named;
        result.name = dottedName("a type");
        if (acceptPunctuator(".<")) {
            result.parameters = typeList();
            expectPunctuator(">");
        }
        return result;
    }

    // Reads one constant, not an expression. The sign is kept apart from the digits: "-5" gives
    // negative = true and text "5".
    ValueExpr value()
    {
        ValueExpr result;
        result.location = peek().location;
        if (acceptPunctuator("-")) {
            result.negative = true;
            // After a minus sign only Infinity or a number is accepted, so "-NaN" and "-name" are
            // errors.
            if (peek().isIdentifier("Infinity")) {
                next();
                result.kind = ValueExpr::Kind::Infinity;
                return result;
            }
            if (!at(TokenKind::Number))
                expected("a number after '-'");
        }
        const Token& token = peek();
        if (token.kind == TokenKind::Number) {
            result.kind = ValueExpr::Kind::Number;
            result.text = next().text;
            return result;
        }
        if (token.kind == TokenKind::String) {
            result.kind = ValueExpr::Kind::String;
            result.text = next().text;
            return result;
        }
        if (token.kind != TokenKind::Identifier)
            expected("a constant value");
        next();
        if (token.text == "true")
            result.kind = ValueExpr::Kind::True;
        else if (token.text == "false")
            result.kind = ValueExpr::Kind::False;
        else if (token.text == "null")
            result.kind = ValueExpr::Kind::Null;
        else if (token.text == "undefined")
            result.kind = ValueExpr::Kind::Undefined;
        else if (token.text == "NaN")
            result.kind = ValueExpr::Kind::NaN;
        else if (token.text == "Infinity")
            result.kind = ValueExpr::Kind::Infinity;
        else {
            // Other words are kept by name and not resolved here. Only one identifier is read, so
            // for "A.B" the caller meets the dot where it expects its own next punctuator and
            // fails.
            result.kind = ValueExpr::Kind::Name;
            result.text = token.text;
        }
        return result;
    }

    // Both the type and the value are optional, for const as well as var. The value must be one
    // that value() can read, and the semicolon is required.
    VariableDecl variable(std::vector<Metadata> metadata, const Attributes& attrs)
    {
        VariableDecl decl;
        decl.metadata = std::move(metadata);
        decl.attributes = attrs;
        decl.location = peek().location;
        decl.isConst = next().text == "const";
        decl.name = expectIdentifier("a variable name").text;
        if (acceptPunctuator(":"))
            decl.type = type();
        if (acceptPunctuator("="))
            decl.value = value();
        expectPunctuator(";");
        return decl;
    }

    // The URI is required and must be a string literal; another namespace's name is not accepted.
    NamespaceDecl namespaceDefinition(std::vector<Metadata> metadata, const Attributes& attrs)
    {
        NamespaceDecl decl;
        decl.metadata = std::move(metadata);
        decl.attributes = attrs;
        decl.location = next().location;
        decl.name = expectIdentifier("a namespace name").text;
        expectPunctuator("=");
        if (!at(TokenKind::String))
            expected("the namespace's URI string");
        decl.uri = next().text;
        expectPunctuator(";");
        return decl;
    }

    std::vector<Token> m_tokens;
    size_t m_index = 0;
};

} // namespace

// Turns a type back into source form, calling itself for the parameters, which are joined by a
// comma without a space: "A.<b,C.<d>>".
std::string TypeRef::text() const
{
    switch (kind) {
    case Kind::Any:
        return "*";
    case Kind::Void:
        return "void";
    case Kind::Named:
        break;
    }
    std::string result = name;
    if (!parameters.empty()) {
        result += ".<";
        for (size_t i = 0; i < parameters.size(); ++i)
            result += (i ? "," : "") + parameters[i].text();
        result += ">";
    }
    return result;
}

// The parser is a temporary that dies with this statement, so the result is returned by value and
// holds no reference to its tokens.
ScriptFile parseScript(const std::string& path, std::string_view source) { return Parser(path, source).script(path); }

TypeRef parseType(const std::string& path, std::string_view source) { return Parser(path, source).standaloneType(); }

} // namespace tapestry::libgen
