// The peer-group classes' scripted halves: GroupSpecifier, which builds the group specifier text
// ("G:" and hexadecimal options: a VLU length, a VLU type, the value; one option group to a field),
// and NetGroup, whose members hand numbered commands to its native half.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/GroupSpecifier.h"
#include "generated/api/ApiLibrary/Ids/GroupSpecifier.h"
#include "generated/api/ApiLibrary/NetGroup.h"
#include "generated/api/ApiLibrary/NetGroupInfo.h"
#include "generated/api/ApiLibrary/NetGroupReceiveMode.h"
#include "generated/api/ApiLibrary/NetGroupReplicationStrategy.h"
#include "generated/api/ApiLibrary/NetGroupSendMode.h"
#include "generated/api/ApiLibrary/NetGroupSendResult.h"
#include "generated/api/ApiLibrary/NetStreamAppendBytesAction.h"
#include "generated/api/ApiLibrary/NetStreamMulticastInfo.h"
#include "generated/api/ApiLibrary/NetStreamPlayTransitions.h"
#include "generated/api/ApiLibrary/Objects/NetGroupInfo.h"
#include "generated/api/ApiLibrary/Objects/NetStreamMulticastInfo.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/library/ScriptErrors.h"
#include "runtime/api/natives/GroupspecObject.h"
#include "runtime/api/natives/NetGroupObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::api::compiled {

using events::storeRef;
using tapestry::GroupspecClass;
using tapestry::GroupspecObject;
using tapestry::NetGroupObject;

namespace {

// These numbers go into the specifier text through toOption. Each is below 128, so its VLU form is
// a single byte: kName gives "0e" and kVersion, the highest that still fits one byte, gives "7f".
// The on/off options are not listed here because they are written as ready-made text further down.
enum OptionType : uint32_t {
    kPublishHash = 5,
    kPostingHash = 7,
    kMulticastAddress = 10,
    kBootstrapPeer = 11,
    kName = 14,
    kPublishAuthorization = 21,
    kPostingAuthorization = 23,
    kVersion = 127,
};

// This is what script reads as the highest supported version. The minGroupspecVersion setter does
// not use it as an upper limit.
constexpr int32_t kMaxSupportedVersion = 2;
// Movies from this version on write version-2 specifiers by default.
constexpr int32_t kVersion2Movies = 18;
// makeUnique asks for this many random bytes. If they come back as 64 hexadecimal digits, the
// option's length byte is 21 in hexadecimal: one byte of type and 32 of value.
constexpr uint32_t kRandomNameBytes = 32;

// One byte becomes one character, so the input has to be ASCII, as hexadecimal digits and option
// text are. Any object will do as self, a class object included, since it is only used to reach
// the core.
String* text(BaseObject* self, const std::string& ascii)
{
    return self->core()->newStringLatin1(ascii.data(), static_cast<int32_t>(ascii.size()));
}

// Parts are joined from left to right, starting from an empty string, so the result is a string
// even when the list is empty. A null part counts as empty, which lets callers pass slots and
// callOwnText results without testing them first.
String* join(BaseObject* self, std::initializer_list<String*> parts)
{
    String* result = text(self, "");
    for (String* part : parts)
        result = concatStrings(result, part ? part : text(self, ""));
    return result;
}

// Two lower-case hexadecimal digits; RangeError (no message) above 255.
std::string hexByte(BaseObject* self, uint32_t value)
{
    if (value > 255)
        throwWithMessage(self, kClassRangeError, "");
    // The check above keeps value >> 4 within 0 to 15, so both indexes stay inside the table. A
    // small value keeps its leading zero: 10 gives "0a". The length sums in toOption depend on
    // every byte being exactly two digits.
    static const char kDigits[] = "0123456789abcdef";
    return { kDigits[value >> 4], kDigits[value & 15] };
}

// 7 bits a byte, most significant group first, bit 0x80 on every byte but the last.
std::string vlu(BaseObject* self, uint32_t value)
{
    // The last byte is made first and the higher groups are put in front of it. For 300 the low
    // seven bits are 0x2c; what is left is 2, written as 0x82, so the result is "822c". Zero gives
    // "00", because this first byte is written before the loop tests anything.
    std::string out = hexByte(self, value & 0x7f);
    for (value >>= 7; value; value >>= 7)
        out = hexByte(self, 0x80 | (value & 0x7f)) + out;
    return out;
}

std::string byteArrayToHex(BaseObject* self, const std::string& bytes)
{
    std::string out;
    // The element type must be unsigned. Where plain char is signed, a UTF-8 byte of 0x80 or more
    // would turn negative, become a huge uint32_t and make hexByte throw.
    for (unsigned char byte : bytes)
        out += hexByte(self, byte);
    return out;
}

// The length prefix counts the bytes of the type and the value, the value being hexadecimal text.
String* toOption(BaseObject* self, uint32_t type, String* value)
{
    // Digits are counted and halved to get bytes. For kName with the value "666f6f" the type is
    // "0e", the length is (2 + 6) / 2 = 4 and the option reads "040e666f6f". The length prefix
    // does not count itself. The value must not be null, since its length is read directly.
    std::string typeHex = vlu(self, type);
    uint32_t length = (static_cast<uint32_t>(typeHex.size()) + static_cast<uint32_t>(value->length())) / 2;
    return concatStrings(text(self, vlu(self, length) + typeHex), value);
}

String* toOption(BaseObject* self, uint32_t type, const std::string& value)
{
    return toOption(self, type, text(self, value));
}

// The UTF-8 bytes a ByteArray's writeUTFBytes gives.
std::string stringToBytes(BaseObject* self, String* value)
{
    // Null is refused here, so a caller for whom null means "none" has to test before calling, as
    // setPassword and saltedSha256 do. The error names "value" whatever the caller's own parameter
    // is called.
    if (!value)
        self->toplevel()->throwNullArgument("value");
    // The size of the result counts bytes and not characters: "é" is one character and gives the
    // two bytes c3 a9.
    return utf8Text(value);
}

// The input is raw bytes and the result is the digest as hexadecimal text, 64 digits for SHA-256.
// It can therefore go into an option directly, without byteArrayToHex. A digest that could not be
// made is raised as an Error and never returned as empty text.
std::string sha256(BaseObject* self, const std::string& bytes)
{
    String* digest = tapestry::sha256Hex(self->core(), bytes.data(), bytes.size());
    if (!digest)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorOperationIncomplete, {});
    return utf8Text(digest);
}

// With a salt: the salt's bytes in hexadecimal, then the digest of the salt followed by the bytes.
std::string saltedSha256(BaseObject* self, String* salt, const std::string& bytes)
{
    // A null salt and an empty one mean the same thing: the result is the bare digest with nothing
    // in front.
    if (!salt || salt->length() == 0)
        return sha256(self, bytes);
    std::string saltBytes = stringToBytes(self, salt);
    // The salt is written out in front so that a reader of the option can repeat the digest. The
    // salt "ab" gives "6162" and then 64 digits. Its length is not stored separately; it is what
    // the option's length leaves after the type and the 32 bytes of digest.
    return byteArrayToHex(self, saltBytes) + sha256(self, saltBytes + bytes);
}

// A run of decimal digits as a number; runs too long for 32 bits give a value above every limit.
uint32_t decimalValue(const std::string& digits)
{
    // The limit is tested after each digit, so value is at most UINT32_MAX before the next
    // multiplication and the 64-bit sum can not overflow. "4294967296" gives UINT32_MAX, which
    // then fails the callers' tests against 255 or 65535. Characters are not checked here: callers
    // pass runs of digits only.
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

// The port's high byte as the script divides it: the quotient truncated and taken as unsigned.
std::string portHex(BaseObject* self, int32_t port)
{
    // Port 1935 gives a high byte of 7 and a low byte of 143, so "078f". The range is not tested
    // here as such: 65536 gives a high part of 256, which hexByte refuses with its RangeError.
    auto high = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(port / 256.0)));
    return hexByte(self, high) + hexByte(self, static_cast<uint32_t>(port) & 255);
}

bool isNullOrUndefined(Atom atom) { return atomIsNullOrUndefined(atom); }

// There is no check, so the character must already have passed isHexDigit. The | 0x20 folds upper
// case to lower case: "F" and "f" both give 15.
int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The longest run of digits at i (empty when there is none); i moves past it.
std::string digitRun(const std::string& text, size_t& i)
{
    size_t from = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    // When there is no digit at i, the result is empty and i has not moved; quadAt takes the empty
    // text as a failed match.
    return text.substr(from, i - from);
}

// a.b.c.d at i, each part a run of digits, optionally in brackets and followed by ":" and a run of
// digits: the parts (the port fifth) and the end of the match. As a regular expression would take
// it: every run is taken whole, since what follows a run is never a digit.
bool quadAt(const std::string& text, size_t i, bool bracketed, bool withPort, std::string parts[5], size_t& end)
{
    // Steps over c only when it is there. It moves this function's own copy of i, so a failed
    // attempt leaves the caller's position as it was.
    auto expect = [&](char c) {
        if (i >= text.size() || text[i] != c)
            return false;
        ++i;
        return true;
    };
    if (bracketed && !expect('['))
        return false;
    for (int n = 0; n < 4; ++n) {
        if (n > 0 && !expect('.'))
            return false;
        // The parts are written while the match is still open, so after a false result the array
        // may hold pieces of a failed attempt. Use it only when quadAt returns true.
        parts[n] = digitRun(text, i);
        if (parts[n].empty())
            return false;
    }
    if (bracketed && !expect(']'))
        return false;
    // Without withPort the match ends after the fourth part or the closing bracket: whatever
    // follows is not looked at, and parts[4] is not written.
    if (withPort) {
        if (!expect(':'))
            return false;
        parts[4] = digitRun(text, i);
        if (parts[4].empty())
            return false;
    }
    // end is set only once the whole pattern has matched.
    end = i;
    return true;
}

// The leftmost such match anywhere in the text. A start inside a run of digits fails as the run's
// first digit did, so the rest of a run is not tried again.
bool findQuad(const std::string& text, bool bracketed, bool withPort, std::string parts[5])
{
    size_t end = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quadAt(text, i, bracketed, withPort, parts, end))
            return true;
        // Moves to the last digit of the run, and the for loop then steps past it. In "x1234.5"
        // the attempt at index 1 fails, i moves on to 4 and the next attempt is at the dot.
        // Without this, a long run of digits would be scanned again from each of its digits.
        while (i + 1 < text.size() && isDigit(text[i]) && isDigit(text[i + 1]))
            ++i;
    }
    return false;
}

// 8 hexadecimal digits of an IPv4 address and 4 of its port. Without a port the text must hold
// [a.b.c.d]:p or a.b.c.d:p (anywhere, bracketed first), with one [a.b.c.d] or a.b.c.d.
std::string inetPtohex4(BaseObject* self, String* address, Atom port)
{
    std::string addressText = address ? utf8Text(address) : std::string();
    // Only null or undefined sends the search for a port into the text. A port of 0 counts as
    // given, which encodeIPMulticastAddress relies on when it encodes a source.
    bool portInText = isNullOrUndefined(port);
    std::string parts[5];
    bool found = address
        && (findQuad(addressText, true, portInText, parts) || findQuad(addressText, false, portInText, parts));
    if (!found)
        throwWithMessage(self, kClassArgumentError, "Invalid address");
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += hexByte(self, decimalValue(parts[i]));
    if (!portInText)
        return out + portHex(self, atomToInt32(port));
    uint32_t portNumber = decimalValue(parts[4]);
    // The test has to come before the cast: a run of digits that is too long arrives as
    // UINT32_MAX, which would turn negative as an int32_t.
    if (portNumber > 65535)
        throwWithMessage(self, kClassRangeError, "");
    return out + portHex(self, static_cast<int32_t>(portNumber));
}

// The tokens of an IPv6 address text, as the global pattern
// (::)|([:\[\]])|(\d+\.\d+\.\d+\.\d+)|([0-9a-fA-F]+) finds them left to right (characters that
// begin none are skipped). A dotted quad is marked.
struct Token {
    // The text is kept exactly as it stood in the address. The mark is needed because a dotted
    // quad is read in decimal and every other number in the address itself in hexadecimal.
    std::string text;
    bool quad = false;
};

std::vector<Token> ipv6Tokens(const std::string& text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // The order of the tests matters. "::" comes before the single colon, or it would be read
        // as two of them. The quad comes before the hexadecimal run, or its first part would be
        // taken as a group. "[ff02::1]:5000" gives "[", "ff02", "::", "1", "]", ":" and "5000".
        if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            tokens.push_back({ "::" });
            i += 2;
            continue;
        }
        if (c == ':' || c == '[' || c == ']') {
            tokens.push_back({ std::string(1, c) });
            ++i;
            continue;
        }
        std::string parts[5];
        size_t end = 0;
        // A quad is recognised only where a token starts. An incomplete one falls apart: "1.2"
        // gives the tokens "1" and "2", and the dot is skipped.
        if (quadAt(text, i, false, false, parts, end)) {
            tokens.push_back({ text.substr(i, end - i), true });
            i = end;
            continue;
        }
        if (isHexDigit(c)) {
            size_t from = i;
            while (i < text.size() && isHexDigit(text[i]))
                ++i;
            tokens.push_back({ text.substr(from, i - from) });
            continue;
        }
        // Nothing starts here, so the character is dropped without an error; inetPtohex6 does not
        // learn that it was there.
        ++i;
    }
    return tokens;
}

// 32 hexadecimal digits of an IPv6 address and 4 of its port, from the text's tokens: "::", one of
// ":", "[" and "]", a dotted quad, or a run of hexadecimal digits. Errors are ArgumentError or
// RangeError without a message, given back as the class number.
struct Hex6Result {
    // hex has meaning only when errorClass is 0. Errors are returned instead of thrown because
    // encodeIPMulticastAddress treats a failed IPv6 reading as a reason to try IPv4.
    std::string hex;
    uint32_t errorClass = 0;
};

Hex6Result inetPtohex6(BaseObject* self, String* address, Atom port)
{
    auto fail = [](uint32_t errorClass) { return Hex6Result { {}, errorClass }; };
    std::vector<Token> tokens = ipv6Tokens(address ? utf8Text(address) : std::string());
    // head collects the groups before "::" and tail those after it; the zeros that "::" stands for
    // go between them at the end. "ff02::1" gives head "ff02" and tail "0001", with 24 zeros in
    // between.
    std::string head, tail;
    bool colonSeen = false, doubleColonSeen = false, portNext = false;
    std::optional<std::string> portToken;
    for (const Token& token : tokens) {
        const std::string& value = token.text;
        if (value == "]") {
            // The address is over once the bracket closes, so the next number is a port. The colon
            // between the two only sets colonSeen again.
            portNext = true;
        } else if (value == "[") {
        } else if (value == ":") {
            colonSeen = true;
        } else if (value == "::") {
            colonSeen = true;
            // A second "::" would leave it open how many zeros each stands for, so it is refused.
            if (doubleColonSeen)
                return fail(kClassRangeError);
            doubleColonSeen = true;
        } else if (portNext) {
            // A port may come from the text or from the argument, not from both. The test is for
            // truth and not for null, so an argument of 0 lets a port in the text pass, and the
            // one in the text is then used.
            if (atomToBoolean(port))
                return fail(kClassArgumentError);
            portToken = value;
        } else if (token.quad) {
            if (!colonSeen || (!doubleColonSeen && head.size() != 24))
                return fail(kClassArgumentError);
            portNext = true;
            std::string parts[5];
            size_t end = 0;
            // This fills parts again from the token. It can not fail, as the token was cut out by
            // the same function with the same options.
            quadAt(value, 0, false, false, parts, end);
            for (int i = 0; i < 4; ++i) {
                uint32_t part = decimalValue(parts[i]);
                if (part > 255)
                    return fail(kClassRangeError);
                tail += hexByte(self, part);
            }
        } else {
            // The limit is tested after every digit, so the sum can not overflow however long the
            // run is. It is the value that counts and not the number of digits: "00001" is
            // accepted as 1.
            uint32_t group = 0;
            for (char c : value) {
                group = group * 16 + static_cast<uint32_t>(hexDigit(c));
                if (group > 65535)
                    return fail(kClassRangeError);
            }
            // A group always becomes four digits, "1" giving "0001", because the lengths of head
            // and tail are used to count groups.
            std::string digits = hexByte(self, group >> 8) + hexByte(self, group & 255);
            (doubleColonSeen ? tail : head) += digits;
        }
    }
    if (tokens.empty() || !colonSeen)
        return fail(kClassArgumentError);
    // More than eight groups are refused. This also keeps the subtraction below from wrapping
    // around, since the sizes are unsigned.
    if (head.size() + tail.size() > 32)
        return fail(kClassRangeError);
    head.append(32 - head.size() - tail.size(), '0');
    int32_t portNumber;
    if (portToken) {
        // The port token was collected as a run of hexadecimal digits but is converted as a script
        // string would be, so "5000" means five thousand.
        portNumber = atomToInt32(stringAtom(text(self, *portToken)));
    } else {
        if (isNullOrUndefined(port))
            return fail(kClassArgumentError);
        portNumber = atomToInt32(port);
    }
    // Both sources of the port pass this test, so portHex gets 0 to 65535 and its hexByte calls
    // can not throw. Port 5000 is written as "1388".
    if (portNumber < 0 || portNumber > 65535)
        return fail(kClassRangeError);
    return { head + tail + portHex(self, portNumber), 0 };
}

// The value of an option 0x0a: the IPv6 form when the address reads as one, else the IPv4 form; a
// source in the same family, without its port.
String* encodeIPMulticastAddress(BaseObject* self, String* address, Atom port, String* source)
{
    // IPv6 is tried first and its error is dropped; if the IPv4 reading fails as well, it is the
    // IPv4 error that script sees. The result has 36 digits for IPv6 or 12 for IPv4, the last four
    // being the port.
    Hex6Result v6 = inetPtohex6(self, address, port);
    bool isV6 = v6.errorClass == 0;
    std::string result = isV6 ? v6.hex : inetPtohex4(self, address, port);
    if (source && source->length() > 0) {
        // Zero suits both readers: it is not null, so inetPtohex4 does not look for a port in the
        // source text, and it is false, so inetPtohex6 does not object to one.
        Atom noPort = intAtom(self->core(), 0);
        std::string encoded;
        if (isV6) {
            Hex6Result sourceV6 = inetPtohex6(self, source, noPort);
            // There is no second try here. The address has settled the family, so a source that
            // does not read as IPv6 is an error.
            if (sourceV6.errorClass)
                throwWithMessage(self, sourceV6.errorClass, "");
            encoded = sourceV6.hex;
        } else {
            encoded = inetPtohex4(self, source, noPort);
        }
        // The last four digits are the port of the source, which the option does not carry.
        result += encoded.substr(0, encoded.size() - 4);
    }
    return toOption(self, kMulticastAddress, result);
}

// The peer ID text goes in as given; a null one reads "null", as script concatenation spells it.
String* bootstrapPeerOption(BaseObject* self, String* peerID)
{
    return toOption(self, kBootstrapPeer, peerID ? peerID : text(self, "null"));
}

// A field's text is the state itself: an option is on when its field holds text. Null and "" both
// count as off.
bool hasText(String* field) { return field && field->length() > 0; }

// The field is one of the object's own slots, passed by reference so that storeRef writes to it.
// Off is stored as "" and not as null. The option text is stored whole, ready to be joined into
// the specifier.
void setFlag(GroupspecObject* self, String*& field, bool on, const char* option)
{
    storeRef(field, text(self, on ? option : ""));
}

void setPassword(GroupspecObject* self, String* password, String* salt, uint32_t authorizationType, uint32_t hashType,
    String*& authorization, String*& hash)
{
    // No password means that both options go: the authorization and the hash are cleared together,
    // so neither can stay behind without the other.
    if (!password || password->length() == 0) {
        storeRef(authorization, text(self, ""));
        storeRef(hash, text(self, ""));
        return;
    }
    // Both options are made before either is stored, so an error while hashing leaves the earlier
    // pair in place. For the publish password "ab" the authorization is "03156162", the password's
    // own bytes; without a salt the hash option is "2105" and 64 digits of digest.
    std::string bytes = stringToBytes(self, password);
    String* newAuthorization = toOption(self, authorizationType, byteArrayToHex(self, bytes));
    String* newHash = toOption(self, hashType, saltedSha256(self, salt, bytes));
    storeRef(authorization, newAuthorization);
    storeRef(hash, newHash);
}

String* callOwnText(GroupspecObject* self, uint32_t dispatchId)
{
    Atom result = callOwn(self, dispatchId);
    // An answer that is not a string becomes null: join then treats it as empty, while toString
    // passes the null on to script.
    return atomIsString(result) ? atomString(result) : nullptr;
}

} // namespace

void GroupSpecifier_constructor(GroupspecObject* self, String* name, MethodEnv*)
{
    // The name is tested before any slot is written.
    if (!name || name->length() == 0)
        throwWithMessage(self, kClassArgumentError, "Name can not be empty");
    auto& slots = self->m_slots;
    // The name goes in as the hexadecimal form of its UTF-8 bytes: "foo" is stored as
    // "040e666f6f".
    storeRef(slots.m_tag, toOption(self, kName, byteArrayToHex(self, stringToBytes(self, name))));
    storeRef(slots.m_unique, text(self, ""));
    // Setting each option to false puts "" in its field, so the fields start as empty text.
    Atom off = falseAtom;
    for (uint32_t setter : { Dispatch::GroupSpecifier_routingEnabled_set, Dispatch::GroupSpecifier_multicastEnabled_set,
             Dispatch::GroupSpecifier_objectReplicationEnabled_set, Dispatch::GroupSpecifier_postingEnabled_set })
        callOwn(self, setter, { off });
    // These calls pass no arguments. setPassword takes a null or empty password as an order to
    // empty both of its fields.
    callOwn(self, Dispatch::GroupSpecifier_setPublishPassword);
    callOwn(self, Dispatch::GroupSpecifier_setPostingPassword);
    callOwn(self, Dispatch::GroupSpecifier_clearIPMulticastAddresses);
    callOwn(self, Dispatch::GroupSpecifier_clearBootstrapPeers);
    for (uint32_t setter :
        { Dispatch::GroupSpecifier_serverChannelEnabled_set, Dispatch::GroupSpecifier_peerToPeerDisabled_set,
            Dispatch::GroupSpecifier_ipMulticastMemberUpdatesEnabled_set })
        callOwn(self, setter, { off });
    // Movies below version 18 start with 1, which leaves the version option out of the text; the
    // others start with 2, which writes it. Script can change this afterwards through
    // minGroupspecVersion.
    slots.m_minGroupspecVersion = native::GroupSpecifier_swfVersion_get(self) < kVersion2Movies ? 1 : 2;
}

void GroupSpecifier_classInit(GroupspecClass*, MethodEnv*) { }

// Gives the same text that setPostingPassword stores as its authorization, without needing a
// GroupSpecifier. It differs for missing passwords: null raises the null-argument error, and an
// empty one gives "0117", an option with no value.
String* GroupSpecifier_static_encodePostingAuthorization(GroupspecClass* self, String* password, MethodEnv*)
{
    return toOption(self, kPostingAuthorization, byteArrayToHex(self, stringToBytes(self, password)));
}

String* GroupSpecifier_static_encodePublishAuthorization(GroupspecClass* self, String* password, MethodEnv*)
{
    return toOption(self, kPublishAuthorization, byteArrayToHex(self, stringToBytes(self, password)));
}

String* GroupSpecifier_static_encodeIPMulticastAddressSpec(
    GroupspecClass* self, String* address, Atom port, String* source, MethodEnv*)
{
    return encodeIPMulticastAddress(self, address, port, source);
}

String* GroupSpecifier_static_encodeBootstrapPeerIDSpec(GroupspecClass* self, String* peerID, MethodEnv*)
{
    return bootstrapPeerOption(self, peerID);
}

int32_t GroupSpecifier_static_maxSupportedGroupspecVersion_get(GroupspecClass*, MethodEnv*)
{
    return kMaxSupportedVersion;
}

// The getter tests the stored text, so there is no separate boolean to keep in step. Each option
// text is what toOption would give for an empty value: "0100" is a length of one byte followed by
// type 00.
#define TAPESTRY_GROUPSPEC_FLAG(name, field, option)                                                                   \
    bool GroupSpecifier_##name##_get(GroupspecObject* self, MethodEnv*) { return hasText(self->m_slots.field); }       \
    void GroupSpecifier_##name##_set(GroupspecObject* self, bool value, MethodEnv*)                                    \
    {                                                                                                                  \
        setFlag(self, self->m_slots.field, value, option);                                                             \
    }
TAPESTRY_GROUPSPEC_FLAG(routingEnabled, m_routing, "0100")
TAPESTRY_GROUPSPEC_FLAG(multicastEnabled, m_multicast, "0101")
TAPESTRY_GROUPSPEC_FLAG(objectReplicationEnabled, m_objectReplication, "0102")
TAPESTRY_GROUPSPEC_FLAG(postingEnabled, m_posting, "0103")
TAPESTRY_GROUPSPEC_FLAG(serverChannelEnabled, m_openServerChannel, "010c")
TAPESTRY_GROUPSPEC_FLAG(peerToPeerDisabled, m_disablePeerToPeer, "010d")
TAPESTRY_GROUPSPEC_FLAG(ipMulticastMemberUpdatesEnabled, m_ipMulticastMemberUpdates, "011b")
#undef TAPESTRY_GROUPSPEC_FLAG

int32_t GroupSpecifier_minGroupspecVersion_get(GroupspecObject* self, MethodEnv*)
{
    return self->m_slots.m_minGroupspecVersion;
}

void GroupSpecifier_minGroupspecVersion_set(GroupspecObject* self, int32_t version, MethodEnv*)
{
    // Zero and negative versions become 1. There is no upper limit, so a higher version is kept
    // and written out as it is.
    self->m_slots.m_minGroupspecVersion = version > 1 ? version : 1;
}

void GroupSpecifier_setPublishPassword(GroupspecObject* self, String* password, String* salt, MethodEnv*)
{
    setPassword(self, password, salt, kPublishAuthorization, kPublishHash, self->m_slots.m_publishAuth,
        self->m_slots.m_publishAuthHash);
}

void GroupSpecifier_setPostingPassword(GroupspecObject* self, String* password, String* salt, MethodEnv*)
{
    setPassword(self, password, salt, kPostingAuthorization, kPostingHash, self->m_slots.m_postingAuth,
        self->m_slots.m_postingAuthHash);
}

void GroupSpecifier_addIPMulticastAddress(GroupspecObject* self, String* address, Atom port, String* source, MethodEnv*)
{
    // The option is made before the slot is touched, so an address that is refused leaves the list
    // unchanged. Options are added at the end in the order of the calls, and the same address
    // added twice appears twice.
    String* option = encodeIPMulticastAddress(self, address, port, source);
    storeRef(self->m_slots.m_ipMulticastAddresses, join(self, { self->m_slots.m_ipMulticastAddresses, option }));
}

void GroupSpecifier_clearIPMulticastAddresses(GroupspecObject* self, MethodEnv*)
{
    storeRef(self->m_slots.m_ipMulticastAddresses, text(self, ""));
}

void GroupSpecifier_addBootstrapPeer(GroupspecObject* self, String* peerID, MethodEnv*)
{
    String* option = bootstrapPeerOption(self, peerID);
    // Peers gather as ready-made options, in the order they were added and without a check for
    // duplicates. Only clearBootstrapPeers takes them out again, all at once.
    storeRef(self->m_slots.m_bootstrapPeers, join(self, { self->m_slots.m_bootstrapPeers, option }));
}

void GroupSpecifier_clearBootstrapPeers(GroupspecObject* self, MethodEnv*)
{
    storeRef(self->m_slots.m_bootstrapPeers, text(self, ""));
}

void GroupSpecifier_makeUnique(GroupspecObject* self, MethodEnv*)
{
    // The random source is a static native, so it needs the class object and not this instance.
    auto* cls = static_cast<GroupspecClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::GroupSpecifier));
    String* random = native::GroupSpecifier_static_GetCryptoRandomString(cls, kRandomNameBytes);
    if (!random)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorOperationIncomplete, {});
    // The random value is a second option of type kName beside m_tag, which keeps the given name.
    // Calling makeUnique again replaces the earlier random value and does not add another.
    storeRef(self->m_slots.m_unique, toOption(self, kName, random));
}

String* GroupSpecifier_groupspecWithoutAuthorizations(GroupspecObject* self, MethodEnv* env)
{
    auto& s = self->m_slots;
    int32_t version = s.m_minGroupspecVersion;
    // A version of 1 is expressed by leaving the option out; 2 gives "027f02", two bytes made up
    // of the type and the value.
    String* versionOption
        = version >= 2 ? toOption(self, kVersion, vlu(self, static_cast<uint32_t>(version))) : text(self, "");
    // The order is part of the text's form. "00" is a length of zero, which no option made by
    // toOption can have because its type counts, so it divides the options before it from the
    // addresses and peers after it. The name "foo" with version 2 and everything else off gives
    // "G:027f02040e666f6f00".
    return join(self,
        { text(self, "G:"), versionOption, s.m_routing, s.m_multicast, s.m_objectReplication, s.m_posting,
            s.m_publishAuthHash, s.m_postingAuthHash, s.m_openServerChannel, s.m_disablePeerToPeer, s.m_tag, s.m_unique,
            s.m_ipMulticastMemberUpdates, text(self, "00"), GroupSpecifier_groupspecExtras(self, env) });
}

String* GroupSpecifier_groupspecWithAuthorizations(GroupspecObject* self, MethodEnv*)
{
    // The authorizations come last, so this text is the other one with something added at its end.
    // Without passwords the two are equal.
    return join(self,
        { callOwnText(self, Dispatch::GroupSpecifier_groupspecWithoutAuthorizations),
            callOwnText(self, Dispatch::GroupSpecifier_authorizations) });
}

String* GroupSpecifier_groupspecExtras(GroupspecObject* self, MethodEnv*)
{
    // Both slots already hold complete options, so joining them is enough. These are the parts
    // that stand after the "00" in the specifier.
    return join(self, { self->m_slots.m_ipMulticastAddresses, self->m_slots.m_bootstrapPeers });
}

String* GroupSpecifier_authorizations(GroupspecObject* self, MethodEnv*)
{
    return join(self, { self->m_slots.m_publishAuth, self->m_slots.m_postingAuth });
}

String* GroupSpecifier_toString(GroupspecObject* self, MethodEnv*)
{
    // Turning a specifier into a string gives the full form, with the authorizations in it.
    return callOwnText(self, Dispatch::GroupSpecifier_groupspecWithAuthorizations);
}

// ---- NetGroup ----

namespace {

// The command numbers of the native half, as the class declares them.
enum GroupCommand : uint32_t {
    // NetGroup_classInit copies these same numbers into the class's slots, so a change here alters
    // both what groupInvoke sends and what script reads from the class.
    kClose = 0,
    kPost = 344,
    kSendToNearest = 345,
    kSendToNeighbor = 346,
    kGetReceiveMode = 347,
    kSetReceiveMode = 348,
    kGetEstimatedMemberCount = 349,
    kGetNeighborCount = 350,
    kGetLocalCoverageFrom = 353,
    kGetLocalCoverageTo = 354,
    kGetReplicationStrategy = 355,
    kSetReplicationStrategy = 356,
    kUpdateHaveBlocks = 357,
    kUpdateWantBlocks = 358,
    kWriteRequestedBlock = 359,
    kDenyRequestedBlock = 360,
    kAddNeighbor = 361,
    kAddMemberHint = 362,
};

// Object indices are whole numbers a double holds exactly.
constexpr double kLargestObjectIndex = 9007199254740992.0;

Atom groupInvoke(NetGroupObject* self, uint32_t command, std::initializer_list<Atom> values = {})
{
    // There is room for four values and the loop below does not check, so no caller may pass more;
    // sendToNearest uses all four. The array lives on the stack and is lent to the native for this
    // call, with count saying how many entries are filled.
    Atom arguments[4] = {};
    uint32_t count = 0;
    for (Atom value : values)
        arguments[count++] = value;
    return native::NetGroup_invoke(self, command, arguments, count);
}

String* groupText(NetGroupObject* self, uint32_t command, std::initializer_list<Atom> values = {})
{
    // The answer is converted and not assumed to be a string, which is why callers may get null in
    // place of text.
    return coerceToStringOrNull(self->core(), groupInvoke(self, command, values));
}

// A null String pointer has to become the null atom explicitly; stringAtom is given real strings
// only.
Atom textOrNull(String* value) { return value ? stringAtom(value) : nullObjectAtom; }

// Neither index is compared with the other.
void updateObjects(NetGroupObject* self, uint32_t command, bool add, double startIndex, double endIndex)
{
    // Both indexes are tested before anything is sent, so a bad end index does not leave half an
    // update behind. Zero and the limit itself are accepted.
    for (double index : { startIndex, endIndex })
        if (index < 0 || index > kLargestObjectIndex)
            self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    MvmCore* core = self->core();
    // Adding and removing share one command number; the first value tells them apart.
    groupInvoke(self, command, { booleanAtom(add), numberAtom(core, startIndex), numberAtom(core, endIndex) });
}

} // namespace

void NetGroup_constructor(
    NetGroupObject* self, tapestry::NetConnectionObject* connection, String* groupspec, MethodEnv*)
{
    // The dispatcher part comes first, with no other target for its events, and only then is the
    // group tied to its connection and specifier.
    native::EventDispatcher_ctor(self, nullptr);
    native::NetGroup_ctor(self, connection, groupspec);
}

void NetGroup_classInit(tapestry::NetGroupClass* self, MethodEnv*)
{
    auto& slots = self->m_slots;
    // Each pair ties a slot to the enumerator of the same name. A command added to the enum needs
    // a line here too, or its slot is not written.
    const std::pair<uint32_t*, uint32_t> commands[] = { { &slots.kClose, kClose }, { &slots.kPost, kPost },
        { &slots.kSendToNearest, kSendToNearest }, { &slots.kSendToNeighbor, kSendToNeighbor },
        { &slots.kGetReceiveMode, kGetReceiveMode }, { &slots.kSetReceiveMode, kSetReceiveMode },
        { &slots.kGetEstimatedMemberCount, kGetEstimatedMemberCount }, { &slots.kGetNeighborCount, kGetNeighborCount },
        { &slots.kGetLocalCoverageFrom, kGetLocalCoverageFrom }, { &slots.kGetLocalCoverageTo, kGetLocalCoverageTo },
        { &slots.kGetReplicationStrategy, kGetReplicationStrategy },
        { &slots.kSetReplicationStrategy, kSetReplicationStrategy }, { &slots.kUpdateHaveBlocks, kUpdateHaveBlocks },
        { &slots.kUpdateWantBlocks, kUpdateWantBlocks }, { &slots.kWriteRequestedBlock, kWriteRequestedBlock },
        { &slots.kDenyRequestedBlock, kDenyRequestedBlock }, { &slots.kAddNeighbor, kAddNeighbor },
        { &slots.kAddMemberHint, kAddMemberHint } };
    for (const auto& [slot, value] : commands)
        *slot = value;
}

void NetGroup_close(NetGroupObject* self, MethodEnv*) { groupInvoke(self, kClose); }

String* NetGroup_post(NetGroupObject* self, Atom message, MethodEnv*) { return groupText(self, kPost, { message }); }

String* NetGroup_sendToAllNeighbors(NetGroupObject* self, Atom message, MethodEnv*)
{
    // This is the same command as sendToNeighbor with the mode fixed, so the two differ only in
    // their second value.
    return groupText(
        self, kSendToNeighbor, { message, stringAtom(self->core()->internConstantString("allNeighbors")) });
}

String* NetGroup_sendToNeighbor(NetGroupObject* self, Atom message, String* sendMode, MethodEnv*)
{
    return groupText(self, kSendToNeighbor, { message, textOrNull(sendMode) });
}

String* NetGroup_sendToNearest(NetGroupObject* self, Atom message, String* groupAddress, MethodEnv*)
{
    // Four values are sent although the caller gives two; the nulls fill the last two places so
    // that the count is four.
    return groupText(self, kSendToNearest, { message, textOrNull(groupAddress), nullObjectAtom, nullObjectAtom });
}

bool NetGroup_addNeighbor(NetGroupObject* self, String* peerID, MethodEnv*)
{
    // The answer is reduced to true or false, so a null or undefined one reads as false.
    return atomToBoolean(groupInvoke(self, kAddNeighbor, { textOrNull(peerID) }));
}

bool NetGroup_addMemberHint(NetGroupObject* self, String* peerID, MethodEnv*)
{
    return atomToBoolean(groupInvoke(self, kAddMemberHint, { textOrNull(peerID) }));
}

String* NetGroup_receiveMode_get(NetGroupObject* self, MethodEnv*) { return groupText(self, kGetReceiveMode); }

void NetGroup_receiveMode_set(NetGroupObject* self, String* mode, MethodEnv*)
{
    // The mode is not checked at this level: whatever text script gives, or null, goes on to the
    // native half. The replication strategy setter works in the same way.
    groupInvoke(self, kSetReceiveMode, { textOrNull(mode) });
}

String* NetGroup_replicationStrategy_get(NetGroupObject* self, MethodEnv*)
{
    return groupText(self, kGetReplicationStrategy);
}

void NetGroup_replicationStrategy_set(NetGroupObject* self, String* strategy, MethodEnv*)
{
    groupInvoke(self, kSetReplicationStrategy, { textOrNull(strategy) });
}

double NetGroup_neighborCount_get(NetGroupObject* self, MethodEnv*)
{
    return atomToNumber(groupInvoke(self, kGetNeighborCount));
}

double NetGroup_estimatedMemberCount_get(NetGroupObject* self, MethodEnv*)
{
    return atomToNumber(groupInvoke(self, kGetEstimatedMemberCount));
}

void NetGroup_addHaveObjects(NetGroupObject* self, double startIndex, double endIndex, MethodEnv*)
{
    updateObjects(self, kUpdateHaveBlocks, true, startIndex, endIndex);
}

void NetGroup_removeHaveObjects(NetGroupObject* self, double startIndex, double endIndex, MethodEnv*)
{
    // The same command as addHaveObjects sends, with the flag false. The want methods below form
    // the same kind of pair on their own command.
    updateObjects(self, kUpdateHaveBlocks, false, startIndex, endIndex);
}

void NetGroup_addWantObjects(NetGroupObject* self, double startIndex, double endIndex, MethodEnv*)
{
    updateObjects(self, kUpdateWantBlocks, true, startIndex, endIndex);
}

void NetGroup_removeWantObjects(NetGroupObject* self, double startIndex, double endIndex, MethodEnv*)
{
    updateObjects(self, kUpdateWantBlocks, false, startIndex, endIndex);
}

void NetGroup_writeRequestedObject(NetGroupObject* self, int32_t requestID, Atom object, MethodEnv*)
{
    // The request ID goes first, as it does when a request is denied; the object follows as the
    // atom it came in, unconverted.
    groupInvoke(self, kWriteRequestedBlock, { intAtom(self->core(), requestID), object });
}

void NetGroup_denyRequestedObject(NetGroupObject* self, int32_t requestID, MethodEnv*)
{
    groupInvoke(self, kDenyRequestedBlock, { intAtom(self->core(), requestID) });
}

void NetGroup_onStatus(NetGroupObject* self, Atom info, MethodEnv*)
{
    // Undefined is turned into null, so a listener sees null when there is no info; other values
    // pass unchanged.
    self->dispatchNetStatusEvent(
        self->core()->internConstantString("status"), false, false, info == undefinedAtom ? nullObjectAtom : info);
}

// ---- NetGroupInfo: a group's traffic figures, read-only once made ----

namespace {

// "name=value" for each figure, one blank between them, numbers in their script text.
String* figuresText(BaseObject* self, const std::pair<const char*, double>* figures, size_t count)
{
    MvmCore* core = self->core();
    // The line is built up one figure at a time, and the blank belongs to the figure that follows
    // it, so there is none at either end. The figures 1000 and 2.5 under the names a and b give
    // "a=1000 b=2.5". With a count of zero the result is the empty string.
    String* line = text(self, "");
    for (size_t i = 0; i < count; ++i) {
        std::string label = (i ? " " : "") + std::string(figures[i].first) + "=";
        line = join(self, { line, text(self, label), atomToString(core, numberAtom(core, figures[i].second)) });
    }
    return line;
}

} // namespace

void NetGroupInfo_constructor(generated::NetGroupInfoObject* self, double postingSendDataBytesPerSecond,
    double postingSendControlBytesPerSecond, double postingReceiveDataBytesPerSecond,
    double postingReceiveControlBytesPerSecond, double routingSendBytesPerSecond, double routingReceiveBytesPerSecond,
    double objectReplicationSendBytesPerSecond, double objectReplicationReceiveBytesPerSecond, MethodEnv*)
{
    // The values are stored as given, with no range checks. All eight parameters are doubles, so
    // two in the wrong order would still compile; each has to be matched to its slot by name.
    auto& slots = self->m_slots;
    slots.m_postingSendDataBytesPerSecond = postingSendDataBytesPerSecond;
    slots.m_postingSendControlBytesPerSecond = postingSendControlBytesPerSecond;
    slots.m_postingReceiveDataBytesPerSecond = postingReceiveDataBytesPerSecond;
    slots.m_postingReceiveControlBytesPerSecond = postingReceiveControlBytesPerSecond;
    slots.m_routingSendBytesPerSecond = routingSendBytesPerSecond;
    slots.m_routingReceiveBytesPerSecond = routingReceiveBytesPerSecond;
    slots.m_objectReplicationSendBytesPerSecond = objectReplicationSendBytesPerSecond;
    slots.m_objectReplicationReceiveBytesPerSecond = objectReplicationReceiveBytesPerSecond;
}

double NetGroupInfo_postingSendDataBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_postingSendDataBytesPerSecond;
}
double NetGroupInfo_postingSendControlBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_postingSendControlBytesPerSecond;
}
double NetGroupInfo_postingReceiveDataBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_postingReceiveDataBytesPerSecond;
}
double NetGroupInfo_postingReceiveControlBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_postingReceiveControlBytesPerSecond;
}
double NetGroupInfo_routingSendBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_routingSendBytesPerSecond;
}
double NetGroupInfo_routingReceiveBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_routingReceiveBytesPerSecond;
}
double NetGroupInfo_objectReplicationSendBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_objectReplicationSendBytesPerSecond;
}
double NetGroupInfo_objectReplicationReceiveBytesPerSecond_get(generated::NetGroupInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_objectReplicationReceiveBytesPerSecond;
}

// The eight figures in their order, each its getter's name, "=" and the number's text.
String* NetGroupInfo_toString(generated::NetGroupInfoObject* self, MethodEnv*)
{
    const auto& s = self->m_slots;
    // The labels are written out by hand and the order of this table is the order of the text, so
    // a renamed or moved figure has to be changed here as well.
    const std::pair<const char*, double> figures[] = {
        { "postingSendDataBytesPerSecond", s.m_postingSendDataBytesPerSecond },
        { "postingSendControlBytesPerSecond", s.m_postingSendControlBytesPerSecond },
        { "postingReceiveDataBytesPerSecond", s.m_postingReceiveDataBytesPerSecond },
        { "postingReceiveControlBytesPerSecond", s.m_postingReceiveControlBytesPerSecond },
        { "routingSendBytesPerSecond", s.m_routingSendBytesPerSecond },
        { "routingReceiveBytesPerSecond", s.m_routingReceiveBytesPerSecond },
        { "objectReplicationSendBytesPerSecond", s.m_objectReplicationSendBytesPerSecond },
        { "objectReplicationReceiveBytesPerSecond", s.m_objectReplicationReceiveBytesPerSecond },
    };
    // The count is worked out from the array, so a figure added to the table is printed without
    // another change.
    return figuresText(self, figures, sizeof figures / sizeof figures[0]);
}

// ---- The group constants: nothing to make ----

void NetGroupReceiveMode_constructor(BaseObject*, MethodEnv*) { }
void NetGroupSendMode_constructor(BaseObject*, MethodEnv*) { }
void NetGroupSendResult_constructor(BaseObject*, MethodEnv*) { }
void NetGroupReplicationStrategy_constructor(BaseObject*, MethodEnv*) { }

// ---- NetStreamMulticastInfo: a group stream's figures, read-only once made ----

void NetStreamMulticastInfo_constructor(generated::NetStreamMulticastInfoObject* self, double sendDataBytesPerSecond,
    double sendControlBytesPerSecond, double receiveDataBytesPerSecond, double receiveControlBytesPerSecond,
    double bytesPushedToPeers, double fragmentsPushedToPeers, double bytesRequestedByPeers,
    double fragmentsRequestedByPeers, double bytesPushedFromPeers, double fragmentsPushedFromPeers,
    double bytesRequestedFromPeers, double fragmentsRequestedFromPeers, double sendControlBytesPerSecondToServer,
    double receiveDataBytesPerSecondFromServer, double bytesReceivedFromServer, double fragmentsReceivedFromServer,
    double receiveDataBytesPerSecondFromIPMulticast, double bytesReceivedFromIPMulticast,
    double fragmentsReceivedFromIPMulticast, MethodEnv*)
{
    // Nineteen doubles in a row give the compiler nothing to tell them apart by, so their order
    // must agree with the parameter list. The first four are overall rates; then come the peer
    // figures, those of the server and those of IP multicast.
    auto& slots = self->m_slots;
    slots.m_sendDataBytesPerSecond = sendDataBytesPerSecond;
    slots.m_sendControlBytesPerSecond = sendControlBytesPerSecond;
    slots.m_receiveDataBytesPerSecond = receiveDataBytesPerSecond;
    slots.m_receiveControlBytesPerSecond = receiveControlBytesPerSecond;
    slots.m_bytesPushedToPeers = bytesPushedToPeers;
    slots.m_fragmentsPushedToPeers = fragmentsPushedToPeers;
    slots.m_bytesRequestedByPeers = bytesRequestedByPeers;
    slots.m_fragmentsRequestedByPeers = fragmentsRequestedByPeers;
    slots.m_bytesPushedFromPeers = bytesPushedFromPeers;
    slots.m_fragmentsPushedFromPeers = fragmentsPushedFromPeers;
    slots.m_bytesRequestedFromPeers = bytesRequestedFromPeers;
    slots.m_fragmentsRequestedFromPeers = fragmentsRequestedFromPeers;
    slots.m_sendControlBytesPerSecondToServer = sendControlBytesPerSecondToServer;
    slots.m_receiveDataBytesPerSecondFromServer = receiveDataBytesPerSecondFromServer;
    slots.m_bytesReceivedFromServer = bytesReceivedFromServer;
    slots.m_fragmentsReceivedFromServer = fragmentsReceivedFromServer;
    slots.m_receiveDataBytesPerSecondFromIPMulticast = receiveDataBytesPerSecondFromIPMulticast;
    slots.m_bytesReceivedFromIPMulticast = bytesReceivedFromIPMulticast;
    slots.m_fragmentsReceivedFromIPMulticast = fragmentsReceivedFromIPMulticast;
}

double NetStreamMulticastInfo_sendDataBytesPerSecond_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_sendDataBytesPerSecond;
}

double NetStreamMulticastInfo_sendControlBytesPerSecond_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_sendControlBytesPerSecond;
}

double NetStreamMulticastInfo_receiveDataBytesPerSecond_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_receiveDataBytesPerSecond;
}

double NetStreamMulticastInfo_receiveControlBytesPerSecond_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_receiveControlBytesPerSecond;
}

double NetStreamMulticastInfo_bytesPushedToPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesPushedToPeers;
}

double NetStreamMulticastInfo_fragmentsPushedToPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsPushedToPeers;
}

double NetStreamMulticastInfo_bytesRequestedByPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesRequestedByPeers;
}

double NetStreamMulticastInfo_fragmentsRequestedByPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsRequestedByPeers;
}

double NetStreamMulticastInfo_bytesPushedFromPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesPushedFromPeers;
}

double NetStreamMulticastInfo_fragmentsPushedFromPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsPushedFromPeers;
}

double NetStreamMulticastInfo_bytesRequestedFromPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesRequestedFromPeers;
}

double NetStreamMulticastInfo_fragmentsRequestedFromPeers_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsRequestedFromPeers;
}

double NetStreamMulticastInfo_sendControlBytesPerSecondToServer_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_sendControlBytesPerSecondToServer;
}

double NetStreamMulticastInfo_receiveDataBytesPerSecondFromServer_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_receiveDataBytesPerSecondFromServer;
}

double NetStreamMulticastInfo_bytesReceivedFromServer_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesReceivedFromServer;
}

double NetStreamMulticastInfo_fragmentsReceivedFromServer_get(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsReceivedFromServer;
}

double NetStreamMulticastInfo_receiveDataBytesPerSecondFromIPMulticast_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_receiveDataBytesPerSecondFromIPMulticast;
}

double NetStreamMulticastInfo_bytesReceivedFromIPMulticast_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_bytesReceivedFromIPMulticast;
}

double NetStreamMulticastInfo_fragmentsReceivedFromIPMulticast_get(
    generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    return self->m_slots.m_fragmentsReceivedFromIPMulticast;
}

// The nineteen figures in their order, each its getter's name, "=" and the number's text.
String* NetStreamMulticastInfo_toString(generated::NetStreamMulticastInfoObject* self, MethodEnv*)
{
    const auto& s = self->m_slots;
    // Each name is paired with its slot on one line, which makes a wrong pairing easy to see. The
    // values are copied into this local table before any text is made.
    const std::pair<const char*, double> figures[] = {
        { "sendDataBytesPerSecond", s.m_sendDataBytesPerSecond },
        { "sendControlBytesPerSecond", s.m_sendControlBytesPerSecond },
        { "receiveDataBytesPerSecond", s.m_receiveDataBytesPerSecond },
        { "receiveControlBytesPerSecond", s.m_receiveControlBytesPerSecond },
        { "bytesPushedToPeers", s.m_bytesPushedToPeers },
        { "fragmentsPushedToPeers", s.m_fragmentsPushedToPeers },
        { "bytesRequestedByPeers", s.m_bytesRequestedByPeers },
        { "fragmentsRequestedByPeers", s.m_fragmentsRequestedByPeers },
        { "bytesPushedFromPeers", s.m_bytesPushedFromPeers },
        { "fragmentsPushedFromPeers", s.m_fragmentsPushedFromPeers },
        { "bytesRequestedFromPeers", s.m_bytesRequestedFromPeers },
        { "fragmentsRequestedFromPeers", s.m_fragmentsRequestedFromPeers },
        { "sendControlBytesPerSecondToServer", s.m_sendControlBytesPerSecondToServer },
        { "receiveDataBytesPerSecondFromServer", s.m_receiveDataBytesPerSecondFromServer },
        { "bytesReceivedFromServer", s.m_bytesReceivedFromServer },
        { "fragmentsReceivedFromServer", s.m_fragmentsReceivedFromServer },
        { "receiveDataBytesPerSecondFromIPMulticast", s.m_receiveDataBytesPerSecondFromIPMulticast },
        { "bytesReceivedFromIPMulticast", s.m_bytesReceivedFromIPMulticast },
        { "fragmentsReceivedFromIPMulticast", s.m_fragmentsReceivedFromIPMulticast },
    };
    return figuresText(self, figures, sizeof figures / sizeof figures[0]);
}

void NetStreamAppendBytesAction_constructor(BaseObject*, MethodEnv*) { }
void NetStreamPlayTransitions_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
