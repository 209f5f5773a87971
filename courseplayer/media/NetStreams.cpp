// The course's net stream, which remembers the last offset asked of seek (recorded before the
// stream's own seek runs, so also when that seek is refused), and the client that forwards the
// stream's metadata to its resource and takes every other message without effect.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxNetStream.h"
#include "generated/courseplayer/media/Ids/qxNetStreamClient.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxNetStream.h"
#include "generated/courseplayer/media/Slots/qxNetStreamClient.h"
#include "generated/courseplayer/media/qxNetStream.h"
#include "generated/courseplayer/media/qxNetStreamClient.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {
namespace nsv = tapestry::media::video;
} // namespace

void script_qxNetStreams_init(Atom self, MethodEnv* env)
{
    // All three classes are defined by this one script, so running it once makes the stream, its
    // client and the resource class available together.
    builtin::defineClasses(
        self, env, { ClassNumber::qxNetStream, ClassNumber::qxNetStreamClient, ClassNumber::qxFlvResource });
}

void qxNetStream_classInit(ClassClosure*, MethodEnv*) { }

// The slot is zeroed before the base constructor runs, so a read of the last position gives 0 from
// the start and until the first seek. The base receives the connection first and the fixed text
// second, and that order matters because both are passed by position.
void qxNetStream_constructor(tapestry::NetStreamObject* self, tapestry::NetConnectionObject* connection, MethodEnv* env)
{
    (kit::slots<qxNetStreamInstanceSlots>(env, self)->m_nLastSeekPosition = 0);
    // The connection is handed straight to the base and is not kept in a slot of this class.
    kit::constructBase(env, self, { kit::A(connection), kit::textAtom(env, "connectToQDX") });
}

// The offset is stored exactly as given, with no clamping or rounding: seek(12.5) leaves 12.5 to
// be read back, wherever the stream actually lands.
void qxNetStream_seek(tapestry::NetStreamObject* self, double offset, MethodEnv* env)
{
    (kit::slots<qxNetStreamInstanceSlots>(env, self)->m_nLastSeekPosition = offset);
    // This has to be the super call, since an ordinary call of the same member on self would come
    // back to this override and recurse.
    kit::callSuper(env, Member::qxNetStream_seek, self, kit::num(env, offset));
}

// Gives the offset last requested, not the current playing position; the two drift apart as soon
// as the stream plays on.
double qxNetStream_LastSeekPosition_get(tapestry::NetStreamObject* self, MethodEnv* env)
{
    return kit::slots<qxNetStreamInstanceSlots>(env, self)->m_nLastSeekPosition;
}

void qxNetStreamClient_classInit(ClassClosure*, MethodEnv*) { }

// The resource is kept for onMetaData, the one handler below that reads it.
void qxNetStreamClient_constructor(BaseObject* self, Atom resource, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxNetStreamClientInstanceSlots>(env, self)->m_oFlvResource, resource);
}

void qxNetStreamClient_onMetaData(BaseObject* self, Atom info, MethodEnv* env)
{
    // The slot is read afresh for each message and info is passed on unchanged. There is no test
    // for a missing resource here, so the constructor must have been given one before metadata can
    // arrive.
    kit::call(env, Member::qxFlvResource_HandleMetaData,
        kit::slotValue(self, &kit::slots<qxNetStreamClientInstanceSlots>(env, self)->m_oFlvResource), info);
}

// A net stream delivers a message by calling the client's method of that name, and a name the
// client lacks is reported as an error. These empty bodies therefore have a purpose: deleting one
// would turn an ignored message into an error.
void qxNetStreamClient_onCuePoint(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onPlayStatus(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onXMPData(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onImageData(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onTextData(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onFI(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onId3(BaseObject*, Atom, MethodEnv*) { }
void qxNetStreamClient_onLastSecond(BaseObject*, Atom, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
