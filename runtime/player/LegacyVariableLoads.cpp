// The older model's variable and XML loads and sends handed to the player's URL queue, and the
// receiving object of a load into an object.
#include "runtime/player/LegacyVariableLoads.h"

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Progress members set with these flags stay out of enumeration and cannot be deleted by script.
constexpr uint16_t kHidden = kDontEnum | kDontDelete;

// The header block's first line is the content type; the custom header lines follow it.
std::string headerLines(const std::string& block, bool& custom)
{
    // For example "text/xml\r\nX-A: 1" becomes "Content-Type: text/xml\r\nX-A: 1" and sets custom.
    // Without a line break, end is npos, so substr takes the whole block as the content type and
    // custom is false.
    size_t end = block.find("\r\n");
    custom = end != std::string::npos;
    std::string lines = "Content-Type: " + block.substr(0, end);
    if (custom)
        lines += block.substr(end);
    return lines;
}

void setNumberMember(ScriptObject* object, const char* name, double value)
{
    ScriptAtom number;
    number.setNumber(*object->player(), value);
    SetMemberByName(object, name, number, kHidden);
}

} // namespace

// The bytes of a load into an object: its progress members as they arrive, "onData" at the end.
// Without an object (a send whose answer goes nowhere) the bytes are read and dropped.
class LegacyVariableLoads::Receiver final : public PlayerLoadReceiver {
public:
    Receiver(LegacyVariableLoads& loads, ScriptObject* target)
        : m_loads(loads)
        , m_target(target)
    {
        // The receiver takes a hold of its own, separate from the one submit took for the request,
        // so the target stays alive and counts as a target for as long as the bytes arrive.
        if (m_target)
            m_loads.hold(m_target);
    }
    ~Receiver() override
    {
        // Still set only when finish never ran; finish clears the member and gives the hold back
        // itself.
        if (m_target)
            m_loads.release(m_target);
    }
    void expectLength(int32_t length) override
    {
        // A negative length is recorded as 0, whereas bytesTotal answers -1 until a length has
        // been announced.
        m_total = std::max(length, 0);
        if (m_target && m_target->player())
            setNumberMember(m_target, "_bytesTotal", m_total);
    }
    void append(const uint8_t* bytes, int32_t length) override
    {
        if (length <= 0 || m_done)
            return;
        m_text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        if (m_target && m_target->player())
            setNumberMember(m_target, "_bytesLoaded", static_cast<double>(m_text.size()));
    }
    bool isDone() const override { return m_done; }
    // A load that succeeds with no bytes is reported like a failure: "onData" gets undefined, not
    // an empty string.
    void complete() override { finish(!m_text.empty()); }
    void fail() override { finish(false); }
    void cancelLoad() override { finish(false); }
    int32_t bytesLoaded() const override { return static_cast<int32_t>(m_text.size()); }
    int32_t bytesTotal() const override { return m_total; }

private:
    // Ends the load once, whichever of complete, fail or cancelLoad comes first; later calls
    // return at the flag.
    void finish(bool loaded)
    {
        if (m_done)
            return;
        // The flag and the member are settled before script runs, so a handler that leads back
        // into this receiver finds it finished. The local pointer keeps the hold until after the
        // call, so the target cannot be freed during its own "onData".
        m_done = true;
        ScriptObject* target = m_target;
        m_target = nullptr;
        if (!target)
            return;
        if (target->player() && !m_loads.m_player.isClosing()) {
            ScriptAtom text = loaded ? stringAtom(*target->player(), m_text.c_str()) : ScriptAtom();
            callClassicHandler(target, "onData", &text);
        }
        m_loads.release(target);
    }

    LegacyVariableLoads& m_loads;
    ScriptObject* m_target;
    std::string m_text;
    int32_t m_total = -1;
    bool m_done = false;
};

// The older model's side of the loads into one object: the stream's "onHTTPStatus" goes to the
// object while a load into it runs ("onData" is the receiver's, at the end).
class LegacyVariableLoads::TargetHost final : public PlayerLoadHost {
public:
    // Keeps the target as a bare address without a hold, so it must be checked against the held
    // objects before each use.
    TargetHost(LegacyVariableLoads& loads, const void* target)
        : m_loads(loads)
        , m_target(target)
    {
    }
    bool isClosing() const override { return m_loads.m_player.isClosing(); }
    bool callLoaderMethod(const char* name, const int32_t* status) override
    {
        auto* object = static_cast<ScriptObject*>(const_cast<void*>(m_target));
        // The order of these tests matters: isTarget only compares the address, and it must
        // succeed before object->player() reads through the pointer.
        if (std::strcmp(name, "onHTTPStatus") != 0 || !m_loads.isTarget(m_target) || !object->player())
            return false;
        // Stays undefined when the stream supplies no status.
        ScriptAtom value;
        if (status)
            value.setNumber(*object->player(), *status);
        callClassicHandler(object, name, &value);
        return true;
    }

private:
    LegacyVariableLoads& m_loads;
    const void* m_target;
};

LegacyVariableLoads::LegacyVariableLoads(CorePlayer& player)
    : m_player(player)
{
}

LegacyVariableLoads::~LegacyVariableLoads()
{
    // The objects of requests still queued go with the player's collector.
    m_held.clear();
}

// Takes one reference per call and counts it, so a target shared by a request and its receiver
// stands at 2 and stops being a target only after both are released.
void LegacyVariableLoads::hold(ScriptObject* object)
{
    object->incrementRef();
    ++m_held[object];
}

void LegacyVariableLoads::release(ScriptObject* object)
{
    auto found = m_held.find(object);
    // A release without a matching hold does nothing, which keeps the object's reference count
    // balanced.
    if (found == m_held.end())
        return;
    if (--found->second == 0)
        m_held.erase(found);
    // Comes last because it may give up the final reference; the map entry is already updated by
    // then.
    object->decrementRef();
}

bool LegacyVariableLoads::isTarget(const void* object) const { return object && m_held.count(object) > 0; }

// Hands the request to the player's queue at once, or first puts it through a load permission
// check. The target is held before either path, and each path that ends without queuing gives that
// hold back.
void LegacyVariableLoads::submit(const LegacyVariablesRequest& made)
{
    auto request = std::make_unique<URLRequest>();
    request->url = made.url;
    request->flags = made.method;
    request->context = made.securityContext;
    request->data = made.postData;
    request->hasTarget = made.hasTargetName;
    request->target = made.targetName;
    request->targetObject = made.target;
    bool custom = false;
    // Only a POST reads the header block, so custom stays false for any other method and its
    // headers cannot force the check.
    if (made.method & LegacyVariablesRequest::kPost)
        request->headers = headerLines(made.headers, custom);
    if (made.target)
        hold(made.target);
    if (!custom && !made.bodyCheck) {
        URLRequest* queued = request.release();
        if (!m_player.submitUrlRequest(queued) && made.target)
            release(made.target);
        return;
    }
    // Custom headers and checked bodies wait for the load check of the URL against the caller.
    SecurityContext* context = made.securityContext;
    // There is no caller to check the URL against, so the request is denied. refuse has to precede
    // drop, since it reaches the target only while that is still held.
    if (!context) {
        refuse(*request);
        drop(*request);
        return;
    }
    // Shared because the callback needs the request when the decision comes, while this function
    // still reads its URL for the arguments below.
    std::shared_ptr<URLRequest> owned(request.release());
    UrlResolution resolved;
    m_player.resolveURL(resolved, owned->url.c_str(), context);
    const char* finalUrl = context->getFinalUrl();
    LoadPermissionRequest* check = LoadPermissionRequest::create(
        &m_player, context,
        [this, owned](LoadPermissionRequest& decided, bool allowed) {
            ScriptObject* target = static_cast<ScriptObject*>(const_cast<void*>(owned->targetObject));
            if (!allowed) {
                refuse(*owned);
                drop(*owned);
                return;
            }
            // The queue is given its own copy, as the shared pointer goes on owning and will
            // delete the original.
            auto* queued = new URLRequest(*owned);
            if (!decided.player()->submitUrlRequest(queued) && target)
                release(target);
        },
        finalUrl ? finalUrl : "", resolved.url() ? resolved.url() : owned->url.c_str(),
        LoadPermissionRequest::siteRuleFor(context));
    check->checkLoadAllowed();
}

std::unique_ptr<PlayerLoadReceiver> LegacyVariableLoads::makeReceiver(const LegacyLoad& load)
{
    // A send whose answer is discarded: no object, level or path to load into, but a named target
    // and a GET or POST flag. It gets a receiver without a target.
    const bool sendOnly = !load.targetObject && load.level < 0 && load.targetPath.empty()
        && (load.flags & URLRequest::kTargetName) && (load.flags & (URLRequest::kGet | URLRequest::kPost));
    if (sendOnly)
        return std::make_unique<Receiver>(*this, nullptr);
    // The address is cast and used only if it is still held; otherwise no receiver is made.
    if (!(load.flags & LegacyVariablesRequest::kLoadIntoTarget) || !isTarget(load.targetObject))
        return nullptr;
    return std::make_unique<Receiver>(*this, static_cast<ScriptObject*>(const_cast<void*>(load.targetObject)));
}

PlayerLoadHost* LegacyVariableLoads::loadHost(const LegacyLoad& load)
{
    if (!(load.flags & LegacyVariablesRequest::kLoadIntoTarget) || !isTarget(load.targetObject))
        return nullptr;
    // One host serves all loads into the same object: the first request for it creates the host,
    // later ones get the same pointer, and the map keeps ownership.
    std::unique_ptr<TargetHost>& host = m_hosts[load.targetObject];
    if (!host)
        host = std::make_unique<TargetHost>(*this, load.targetObject);
    return host.get();
}

// Tells the target its load was denied by calling "onData" with undefined. The answer is true for
// any held target, even when the player is closing and no handler runs. The hold is left in place
// for drop to give back.
bool LegacyVariableLoads::refuse(const URLRequest& request)
{
    if (!isTarget(request.targetObject))
        return false;
    auto* target = static_cast<ScriptObject*>(const_cast<void*>(request.targetObject));
    if (target->player() && !m_player.isClosing()) {
        ScriptAtom nothing;
        callClassicHandler(target, "onData", &nothing);
    }
    return true;
}

void LegacyVariableLoads::drop(const URLRequest& request)
{
    if (isTarget(request.targetObject))
        release(static_cast<ScriptObject*>(const_cast<void*>(request.targetObject)));
}

} // namespace tapestry
