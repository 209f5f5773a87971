// The native-extension table: registrations, records and their entry points.

#include "runtime/services/ExtensionManager.h"

#include "runtime/services/ExtensionInterface.h"

#include <mutex>

namespace tapestry {

// Keeps extension records in tables, attached to players or shared by the whole process for linked
// extensions, and runs the entry points the records name. ensureInitialized leads to a lookup of
// the initializer by name, which fills in the extension data and the two context functions;
// createContext, disposeContext and finalize then work from those slots. Initialise a record
// before creating contexts on it, because until then the slots are null and createContext does
// nothing. The player map and the linked table are shared state, each behind its own mutex, and
// the player map does not own the tables it points to.
NativeExtensionBase::NativeExtensionBase(const ExtensionRegistration& registration)
    : m_registration(registration)
    , m_directory(registration.appDeployed ? registration.folderUrl : registration.folderPath)
{
}

void NativeExtensionBase::ensureInitialized()
{
    // The state becomes 1 only after initialize returns, so later calls do not run the initializer
    // again.
    if (m_state == 1)
        return;
    initialize();
    m_state = 1;
}

void NativeExtensionWithContexts::createContext(
    const std::string& contextType, ExtContext context, uint32_t* functionCount, const ExtNamedFunction** functions)
{
    // Without a context initializer the two output slots are left untouched, so the caller must
    // set them to zero and null beforehand.
    if (m_contextInitializer)
        m_contextInitializer(
            m_extensionData, reinterpret_cast<const uint8_t*>(contextType.c_str()), context, functionCount, functions);
}

void NativeExtensionWithContexts::disposeContext(ExtContext context)
{
    if (m_contextFinalizer)
        m_contextFinalizer(context);
}

void NativeExtensionWithContexts::initialize()
{
    if (ExtInitializer initializer = findInitializer())
        initializer(&m_extensionData, &m_contextInitializer, &m_contextFinalizer);
}

void NativeExtensionWithContexts::finalize()
{
    // The state and the slots stay as they are, so ensureInitialized will not run the initializer
    // again after this.
    if (ExtFinalizer finalizer = findFinalizer())
        finalizer(m_extensionData);
}

NativeExtension::NativeExtension(const ExtensionRegistration& registration, const ExtensionEntryPoint* table)
    : NativeExtensionWithContexts(registration)
    , m_table(table)
{
}

void NativeExtension::deleteSelf() { delete this; }

void* NativeExtension::findEntryPoint(const std::string& name) const
{
    // An empty name means no entry point; findFinalizer relies on this when the registration has
    // no finalizer name.
    if (name.empty())
        return nullptr;
    std::string key = extensionEntryPointName(registration().extensionId, name);
    return m_table ? findExtensionEntryPoint(m_table, key.c_str()) : findExtensionEntryPoint(key.c_str());
}

ExtInitializer NativeExtension::findInitializer() const
{
    return reinterpret_cast<ExtInitializer>(findEntryPoint(registration().initializerName));
}

ExtFinalizer NativeExtension::findFinalizer() const
{
    return reinterpret_cast<ExtFinalizer>(findEntryPoint(registration().finalizerName.value_or("")));
}

namespace {
std::mutex tablesLock;
std::map<const void*, ExtensionManager*>& tablesByPlayer()
{
    // Built on first use, so it exists however early a caller asks for it.
    static std::map<const void*, ExtensionManager*> tables;
    return tables;
}
} // namespace

ExtensionManager::~ExtensionManager()
{
    // Drops every player entry that points here, so of() cannot answer a destroyed table. One
    // table may be attached to several players, hence the walk over the whole map.
    std::lock_guard<std::mutex> guard(tablesLock);
    for (auto entry = tablesByPlayer().begin(); entry != tablesByPlayer().end();)
        entry = entry->second == this ? tablesByPlayer().erase(entry) : std::next(entry);
}

const ExtensionRegistration* ExtensionManager::registerExtension(
    ExtensionRegistration registration, const ExtensionEntryPoint* table)
{
    // The first registration of an id wins; the refusal comes before a record is allocated.
    if (m_extensions.count(registration.extensionId))
        return nullptr;
    // The record copies the registration, so this must come before the move into the list.
    m_extensions.emplace(registration.extensionId, Record(new NativeExtension(registration, table)));
    m_registrations.push_back(std::move(registration));
    return &m_registrations.back();
}

void ExtensionManager::removeExtension(const std::string& extensionId)
{
    m_extensions.erase(extensionId);
    for (auto entry = m_registrations.begin(); entry != m_registrations.end();)
        entry = entry->extensionId == extensionId ? m_registrations.erase(entry) : std::next(entry);
}

NativeExtension* ExtensionManager::findExtension(const std::string& extensionId) const
{
    auto found = m_extensions.find(extensionId);
    return found == m_extensions.end() ? nullptr : found->second.get();
}

void ExtensionManager::attach(const void* player, ExtensionManager* table)
{
    std::lock_guard<std::mutex> guard(tablesLock);
    // Attaching again replaces the player's earlier table without deleting it.
    tablesByPlayer()[player] = table;
}

void ExtensionManager::detach(const void* player)
{
    std::lock_guard<std::mutex> guard(tablesLock);
    tablesByPlayer().erase(player);
}

ExtensionManager* ExtensionManager::of(const void* player)
{
    std::lock_guard<std::mutex> guard(tablesLock);
    auto found = tablesByPlayer().find(player);
    return found == tablesByPlayer().end() ? nullptr : found->second;
}

namespace {
std::mutex linkedExtensionsLock;
ExtensionManager& linkedExtensions()
{
    static ExtensionManager table;
    return table;
}
} // namespace

void ExtensionManager::registerLinked(const std::string& extensionId, const ExtensionEntryPoint* table)
{
    std::lock_guard<std::mutex> guard(linkedExtensionsLock);
    // registerExtension refuses an id it already holds, so the old record goes first and the new
    // table replaces it. This deletes the record, and pointers findLinked gave out for that id end
    // with it.
    linkedExtensions().removeExtension(extensionId);
    if (!table)
        return;
    ExtensionRegistration registration;
    registration.extensionId = extensionId;
    registration.initializerName = "ExtInitializer";
    registration.finalizerName = "ExtFinalizer";
    linkedExtensions().registerExtension(std::move(registration), table);
}

NativeExtension* ExtensionManager::findLinked(const std::string& extensionId)
{
    // Lookup shares the lock with registerLinked, so it cannot see the table between removal and
    // registration.
    std::lock_guard<std::mutex> guard(linkedExtensionsLock);
    return linkedExtensions().findExtension(extensionId);
}

} // namespace tapestry
