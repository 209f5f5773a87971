#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>

namespace tapestry::abc {

// The vocabulary of an ABC block as the VM reads it: versions, kind bytes, flag bits and the typed
// indices that tie the tables together.

// Raised when a declaration cannot be written in the format: a value beyond its encoding (a u30 of
// 2^30 or more, a branch beyond 24 bits), a table with too many entries, or lists that disagree.
class AbcWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Written as u16 minor, then u16 major. The VM reads 46.16 and 47.12 the same way; 0.0 heads a
// reference stub.
struct AbcVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
};
inline constexpr AbcVersion kAbcVersion46_16 { 46, 16 };
inline constexpr AbcVersion kAbcVersion47_12 { 47, 12 };

// An index into one of the block's tables. Index 0 keeps each table's own meaning: the empty
// string or "no name", any namespace, any type, the constant 0 or NaN. The interning functions
// never hand out 0 for a constant; build one by hand (`StringIndex {}`) where 0 is meant.
template <typename Tag> struct Index {
    uint32_t value = 0;

    constexpr Index() = default;
    constexpr explicit Index(uint32_t v)
        : value(v)
    {
    }
    constexpr bool isZero() const { return value == 0; }
    friend constexpr auto operator<=>(Index, Index) = default;
};

using IntIndex = Index<struct IntTag>;
using UIntIndex = Index<struct UIntTag>;
using DoubleIndex = Index<struct DoubleTag>;
using StringIndex = Index<struct StringTag>;
using NamespaceIndex = Index<struct NamespaceTag>;
using NamespaceSetIndex = Index<struct NamespaceSetTag>;
using MultinameIndex = Index<struct MultinameTag>;
using MethodId = Index<struct MethodTag>;
using MetadataIndex = Index<struct MetadataTag>;
using ClassIndex = Index<struct ClassTag>;
using ScriptIndex = Index<struct ScriptTag>;

// Namespace kind bytes of the constant pool.
enum class NamespaceKind : uint8_t {
    Private = 5,
    Namespace = 8,
    Package = 22,
    PackageInternal = 23,
    Protected = 24,
    Explicit = 25,
    StaticProtected = 26,
};

// Multiname kind bytes; the A forms are attribute names.
enum class MultinameKind : uint8_t {
    QName = 7,
    QNameA = 13,
    Multiname = 9,
    MultinameA = 14,
    RTQName = 15,
    RTQNameA = 16,
    RTQNameL = 17,
    RTQNameLA = 18,
    MultinameL = 27,
    MultinameLA = 28,
    TypeName = 29,
};

// Constant kinds of default values (optional parameters, slots and consts). The namespace kinds
// take the kind byte of the namespace entry they name.
enum class ValueKind : uint8_t {
    None = 0,
    Utf8 = 1,
    Int = 3,
    UInt = 4,
    PrivateNamespace = 5,
    Double = 6,
    Namespace = 8,
    False = 10,
    True = 11,
    Null = 12,
    PackageNamespace = 22,
    PackageInternalNamespace = 23,
    ProtectedNamespace = 24,
    ExplicitNamespace = 25,
    StaticProtectedNamespace = 26,
};

// Low four bits of a trait's kind byte. The VM refuses Function (error 1045); it is written so
// that the refusal can be tested.
enum class TraitKind : uint8_t {
    Slot = 0,
    Method = 1,
    Getter = 2,
    Setter = 3,
    Class = 4,
    Function = 5,
    Const = 6,
};

// High four bits of a trait's kind byte. The metadata bit (0x40) is set by the writer when the
// trait lists metadata.
namespace TraitAttribute {
inline constexpr uint8_t Final = 0x10;
inline constexpr uint8_t Override = 0x20;
inline constexpr uint8_t Metadata = 0x40;
} // namespace TraitAttribute

// The method_info flags byte. HasOptional and HasParamNames are set by the writer from the
// method's lists.
namespace MethodFlag {
inline constexpr uint8_t NeedArguments = 0x01;
inline constexpr uint8_t NeedActivation = 0x02;
inline constexpr uint8_t NeedRest = 0x04;
inline constexpr uint8_t HasOptional = 0x08;
inline constexpr uint8_t IgnoreRest = 0x10;
inline constexpr uint8_t Native = 0x20;
inline constexpr uint8_t SetDxns = 0x40;
inline constexpr uint8_t HasParamNames = 0x80;
} // namespace MethodFlag

// The instance flags byte. ProtectedNamespace is set by the writer when the class names one.
namespace InstanceFlag {
inline constexpr uint8_t Sealed = 0x01;
inline constexpr uint8_t Final = 0x02;
inline constexpr uint8_t Interface = 0x04;
inline constexpr uint8_t ProtectedNamespace = 0x08;
} // namespace InstanceFlag

// A default value: a constant kind and its index in the table of that kind. Index 0 stands for
// the type's own default (undefined, false, 0, NaN or null); a slot with index 0 writes no kind.
// False, True and Null need no table: their index is their kind byte, as compilers write it.
// The other kinds come from `ConstantPool::intValue` and its siblings.
struct DefaultValue {
    ValueKind kind = ValueKind::None;
    uint32_t index = 0;

    static constexpr DefaultValue typeDefault() { return {}; }
    static constexpr DefaultValue falseValue() { return { ValueKind::False, uint32_t(ValueKind::False) }; }
    static constexpr DefaultValue trueValue() { return { ValueKind::True, uint32_t(ValueKind::True) }; }
    static constexpr DefaultValue nullValue() { return { ValueKind::Null, uint32_t(ValueKind::Null) }; }
};

// The largest value a u30 holds.
inline constexpr uint32_t kMaxU30 = (1u << 30) - 1;

} // namespace tapestry::abc
