/*
 * Answers the script natives of the encrypted store by passing them to one service object that the
 * class object makes on first use. Each item native checks the privilege first, turns its script
 * arguments into a std::string and a byte vector, calls the service and hands back its numeric
 * code. The support query needs neither the check nor the service object.
 */
#include "runtime/api/natives/EncryptedLocalStoreClass.h"

#include "generated/api/ApiLibrary/EncryptedLocalStore.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

namespace tapestry {

EncryptedLocalStoreClass::EncryptedLocalStoreClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
}

EncryptedLocalStoreClass::~EncryptedLocalStoreClass() = default;

int32_t EncryptedLocalStoreClass::apiVersion() const
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<EncryptedLocalStoreClass*>(this));
    return player ? player->apiVersion() : CorePlayer::kDefaultApiVersion;
}

EncryptedLocalStoreService& EncryptedLocalStoreClass::service()
{
    // Built once per class object. The back end has to be set first, because the service is given
    // a raw pointer to it.
    if (!m_service) {
        // The store's back end is the player's platform services' (none: the natives answer code 3).
        CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
        if (player && player->platformServices().encryptedStore)
            m_backEnd = player->platformServices().encryptedStore();
        // If no storage root is found, supportPath stays empty and is passed on that way.
        LumenFileString support;
        std::string supportPath;
        if (threadFileSystem().applicationStorageRoot(&support, nullptr))
            supportPath = support.text();
        m_service = std::make_unique<EncryptedLocalStoreService>(m_backEnd.get(), supportPath, apiVersion(),
            player ? player->platformServices().encryptedStoreIdentity : nullptr);
    }
    // Set again on each call, so a service made earlier follows the player's current version.
    m_service->setApiVersion(apiVersion());
    return *m_service;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::EncryptedLocalStoreClass;

namespace {

// The privilege check every item native starts with.
void checkStorePrivilege(EncryptedLocalStoreClass* self)
{
    tapestry::FileNativeEnvironment env(self);
    tapestry::takeFileResult(self, tapestry::checkPrivilege(env.privileges(), "fileAppstore"));
}

std::string storeText(String* text)
{
    // A null name becomes an empty string, so the service cannot tell the two apart.
    if (!text)
        return {};
    Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

} // namespace

bool EncryptedLocalStore_static_isSupported_get(EncryptedLocalStoreClass* self)
{
    return tapestry::EncryptedLocalStoreService::isSupported(self->apiVersion());
}

uint32_t EncryptedLocalStore_static_setItemNative(
    EncryptedLocalStoreClass* self, String* name, ByteArrayObject* data, bool stronglyBound)
{
    checkStorePrivilege(self);
    tapestry::ElsBytes bytes;
    if (data) {
        const ByteArrayBuffer& buffer = data->buffer();
        bytes.assign(buffer.data(), buffer.data() + buffer.length());
    }
    return self->service().setItem(storeText(name), bytes, stronglyBound);
}

uint32_t EncryptedLocalStore_static_getItemNative(EncryptedLocalStoreClass* self, String* name, ByteArrayObject* data)
{
    checkStorePrivilege(self);
    tapestry::ElsBytes bytes;
    uint32_t code = self->service().getItem(storeText(name), bytes);
    // On an error code or an empty item the caller's array keeps its old contents and position;
    // the code is returned either way.
    if (code == tapestry::kElsSuccess && !bytes.empty() && data) {
        ByteArrayBuffer& buffer = data->buffer();
        // Emptied first, so that a 3-byte item read into a 10-byte array leaves a length of 3 and
        // no tail of old bytes. The position ends at 0 for script to read from the start.
        buffer.setLength(0);
        buffer.setPosition(0);
        buffer.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        buffer.setPosition(0);
    }
    return code;
}

uint32_t EncryptedLocalStore_static_removeItemNative(EncryptedLocalStoreClass* self, String* name)
{
    checkStorePrivilege(self);
    return self->service().removeItem(storeText(name));
}

uint32_t EncryptedLocalStore_static_resetNative(EncryptedLocalStoreClass* self)
{
    checkStorePrivilege(self);
    return self->service().reset();
}

} // namespace mvmplus::api::native
