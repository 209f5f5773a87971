// lumen.net::GroupSpecifier's natives: the digest and random texts its script half encodes, and the
// version of the running movie.

#include "runtime/api/natives/GroupspecObject.h"

#include "generated/api/ApiLibrary/GroupSpecifier.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/net/Sha256.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MvmCore.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace tapestry {

namespace {

// The most random bytes a script may ask for.
constexpr uint32_t kMaxRandomBytes = 32;

// Each byte becomes two digits, high half first, so leading zeros are kept: the bytes 0x0a 0xf3
// give "0af3". With length 0 the text is empty and bytes is not read.
mvmplus::String* hexText(mvmplus::MvmCore* core, const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return core->newStringLatin1(text.data(), static_cast<int32_t>(text.size()));
}

// Every string slot, in declaration order.
template <typename Visit> void forEachText(mvmplus::api::GroupSpecifierInstanceSlots& slots, Visit visit)
{
    // The destructor and gcTrace both walk this list, so a string slot added to the struct has to
    // be added here too: left out, it would be neither released nor marked.
    for (mvmplus::String** slot : { &slots.m_routing, &slots.m_multicast, &slots.m_objectReplication, &slots.m_posting,
             &slots.m_publishAuthHash, &slots.m_postingAuthHash, &slots.m_ipMulticastAddresses, &slots.m_bootstrapPeers,
             &slots.m_openServerChannel, &slots.m_disablePeerToPeer, &slots.m_tag, &slots.m_unique,
             &slots.m_publishAuth, &slots.m_postingAuth, &slots.m_ipMulticastMemberUpdates })
        visit(slot);
}

} // namespace

GroupspecObject::~GroupspecObject()
{
    forEachText(m_slots, [](mvmplus::String** slot) { tbgc::gcReleaseSlot(slot); });
}

bool GroupspecObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The slots are marked in the first step only; the cursor goes on to the base class unchanged.
    if (cursor == 0)
        forEachText(m_slots, [gc](mvmplus::String** slot) { gc->markObject(*slot); });
    return BaseObject::gcTrace(gc, cursor);
}

mvmplus::String* sha256Hex(mvmplus::MvmCore* core, const void* bytes, size_t length)
{
    Sha256 digest;
    digest.update(bytes, length);
    // A failed finish returns before out is read, so no text is made from an unfilled digest;
    // callers must expect null.
    Sha256Digest out;
    if (!digest.finish(out))
        return nullptr;
    return hexText(core, out.data(), out.size());
}

} // namespace tapestry

namespace mvmplus::api::native {

String* GroupSpecifier_static_calcSHA256Digest(tapestry::GroupspecClass* self, ByteArrayObject* bytes)
{
    // A null array is hashed as zero bytes of input, not reported as an error.
    if (!bytes)
        return tapestry::sha256Hex(self->core(), nullptr, 0);
    const ByteArrayBuffer& buffer = bytes->buffer();
    return tapestry::sha256Hex(self->core(), buffer.data(), buffer.length());
}

// Null above 32 bytes, and when the system's generator fails: never a predictable text.
String* GroupSpecifier_static_GetCryptoRandomString(tapestry::GroupspecClass* self, uint32_t length)
{
    // Checked first because length later bounds the write into the fixed 32-byte array. The length
    // counts bytes, not digits: 16 gives a text of 32 digits.
    if (length > tapestry::kMaxRandomBytes)
        return nullptr;
    uint8_t bytes[tapestry::kMaxRandomBytes];
    // Zero needs no generator: the text is then empty even where no random source can be obtained.
    if (length) {
        std::unique_ptr<tapestry::SecureRandomSource> source = tapestry::SecureRandomSource::obtain();
        if (!source || source->fill(bytes, length) != tapestry::SecureRandomSource::kFilled)
            return nullptr;
    }
    return tapestry::hexText(self->core(), bytes, length);
}

int32_t GroupSpecifier_swfVersion_get(tapestry::GroupspecObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player)
        return tapestry::ASyncPlayer::kLatestContentVersion;
    // The current security context's version goes before the player's own, which is the answer
    // only while no context is current.
    if (tapestry::SecurityContext* context = player->securityContexts().current())
        return context->contentVersion();
    return player->contentVersion();
}

} // namespace mvmplus::api::native
