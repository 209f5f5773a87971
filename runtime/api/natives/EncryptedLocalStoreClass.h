#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/services/EncryptedLocalStore.h"

#include <memory>

namespace tapestry {

// The class object of lumen.data::EncryptedLocalStore: the store's back end (made with the class
// object from the process's factory, none without one) and the item operations over it. Its natives
// refuse code without the "fileAppstore" privilege (SecurityError naming it) and otherwise answer
// the store's codes.
class EncryptedLocalStoreClass final : public ApiClassObject {
public:
    explicit EncryptedLocalStoreClass(mvmplus::VTable* classVTable);
    ~EncryptedLocalStoreClass() override;

    // The operations at the class's player's API version; the store directory cached once computed.
    EncryptedLocalStoreService& service();
    int32_t apiVersion() const;

private:
    std::unique_ptr<ElsBackEnd> m_backEnd;
    std::unique_ptr<EncryptedLocalStoreService> m_service;
};

} // namespace tapestry
