#pragma once

#include "tools/libgen/DeclarationError.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tapestry::libgen {

// The parsed form of a declaration file, as written: names are not resolved yet.

// `[name(key = "value", "value")]`. Items without a key have an empty key.
struct MetadataItem {
    std::string key;
    std::string value;
};

struct Metadata {
    std::string name;
    std::vector<MetadataItem> items;
    SourceLocation location;
};

// A type as written: `*` (any), `void`, a dotted name, or a name applied to type parameters
// (`Vector.<int>`).
struct TypeRef {
    enum class Kind { Any, Void, Named };
    Kind kind = Kind::Any;
    std::string name; // as written, dots included
    std::vector<TypeRef> parameters;
    SourceLocation location;

    std::string text() const;
};

// A constant value: a default of a parameter, or the value of a slot or constant.
struct ValueExpr {
    enum class Kind { Number, String, True, False, Null, Undefined, NaN, Infinity, Name };
    Kind kind = Kind::Undefined;
    bool negative = false; // a leading minus sign (numbers and Infinity)
    std::string text; // the number as written, the string's value, or the name
    SourceLocation location;
};

struct Parameter {
    std::string name;
    std::optional<TypeRef> type; // none written: any type
    std::optional<ValueExpr> defaultValue;
    SourceLocation location;
};

struct Signature {
    std::vector<Parameter> parameters;
    std::optional<std::string> rest; // the name of a `...rest` parameter
    std::optional<TypeRef> returnType; // none written: any type
};

enum class Access { Unspecified, Public, Private, Protected, Internal };

// The attributes in front of a definition, as written.
struct Attributes {
    Access access = Access::Unspecified;
    std::string namespaceName; // a user namespace such as MW3, instead of an access keyword
    bool isStatic = false;
    bool isFinal = false;
    bool isDynamic = false;
    bool isNative = false;
    bool isOverride = false;
    SourceLocation location;
};

// A function that a compiled body creates at run time (a function expression): a prototype
// function installed by a class initialiser, or a helper closure of a method. Written as
// `target = other.target = function (params):Type {};` or `var name = function ...`.
struct FunctionExpression {
    std::vector<std::string> targets; // the dotted names it is stored under, in written order
    Signature signature;
    SourceLocation location;
};

enum class FunctionKind { Method, Getter, Setter, Constructor };

struct FunctionDecl {
    std::vector<Metadata> metadata;
    Attributes attributes;
    FunctionKind kind = FunctionKind::Method;
    std::string name;
    Signature signature;
    bool hasBody = false; // written with `{ ... }` rather than `;`
    std::vector<FunctionExpression> functions; // what the body creates
    SourceLocation location;
};

struct VariableDecl {
    std::vector<Metadata> metadata;
    Attributes attributes;
    bool isConst = false;
    std::string name;
    std::optional<TypeRef> type;
    std::optional<ValueExpr> value;
    SourceLocation location;
};

// `namespace name = "uri";`
struct NamespaceDecl {
    std::vector<Metadata> metadata;
    Attributes attributes;
    std::string name;
    std::string uri;
    SourceLocation location;
};

using ClassMember = std::variant<FunctionDecl, VariableDecl, FunctionExpression>;

struct ClassDecl {
    std::vector<Metadata> metadata;
    Attributes attributes;
    bool isInterface = false;
    std::string name;
    std::optional<TypeRef> base; // classes only
    std::vector<TypeRef> interfaces; // `implements` of a class, `extends` of an interface
    std::vector<ClassMember> members;
    SourceLocation location;
};

using DefinitionBody = std::variant<ClassDecl, FunctionDecl, VariableDecl, NamespaceDecl>;

// A definition of a script: inside a package block, or file-private (outside every package).
struct Definition {
    std::string package; // "" for the public package
    bool filePrivate = false;
    std::vector<std::string> imports; // dotted names; a trailing ".*" imports a whole package
    DefinitionBody body;
};

// One declaration file: one script of the library.
struct ScriptFile {
    std::string path;
    std::vector<Definition> definitions;
    bool initialiserPending = false; // the file carries the `//@pending` pragma
};

} // namespace tapestry::libgen
