// The natives of lumen.media::Sound and SoundChannel: loads from a URL (over the player's URL
// streams), from MP3 or PCM bytes and from an embedded definition; the length, the ID3 record and
// extract; play, with the channel's mixer registration, position, transform, peaks and stop; the
// dynamic sounds' pump and the channels' completion, run by the frame tick.

#include "runtime/api/natives/SoundObject.h"

#include "generated/api/ApiLibrary/Ids/ID3Info.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Objects/ID3Info.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/media/Id3Tags.h"
#include "runtime/media/Mp3FrameHeader.h"
#include "runtime/media/PcmImport.h"
#include "runtime/media/SampleDataRing.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundDecoder.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

using mvmplus::Atom;
using mvmplus::ByteArrayObject;

// The length is passed along, so the text does not have to end at a zero byte.
mvmplus::String* soundText(mvmplus::BaseObject* object, const std::string& text)
{
    return object->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// For event and property names. The users here pass string literals, which live as long as the
// program; text built at run time belongs in soundText.
mvmplus::String* soundName(mvmplus::BaseObject* object, const char* name)
{
    return object->core()->internConstantString(name);
}

// Marked noreturn because callers build on it: loadPCM, for one, leaves its format kind unset on
// the branch that ends here. The optional text fills the error message's parameter.
[[noreturn]] void raise(mvmplus::BaseObject* object, uint32_t errorClass, int32_t id, const char* text = nullptr)
{
    PlayerToplevel* top = PlayerToplevel::of(object);
    if (text)
        top->throwPlayerError(errorClass, id, { text });
    top->throwPlayerError(errorClass, id, {});
}

CorePlayer* playerOf(const mvmplus::BaseObject* object)
{
    return PlayerMvmCore::corePlayerFromObject(const_cast<mvmplus::BaseObject*>(object));
}

// The running code's context, or the player's current one when no code runs; null without a
// player. The constructor keeps this answer as the sound's loader context.
SecurityContext* callerContextOf(const mvmplus::BaseObject* object)
{
    SecurityContext* caller = runningContextOf(object);
    if (!caller) {
        if (CorePlayer* player = playerOf(object))
            caller = player->securityContexts().current();
    }
    return caller;
}

// Empty text for a null context or one without a URL, so the result can go into error messages as
// it is.
std::string urlOf(const SecurityContext* context)
{
    const char* url = context ? context->url().url() : nullptr;
    return url ? url : "";
}

// Scheme, "://", authority and a slash for a network URL; empty for any other.
std::string siteRootOf(const std::string& url)
{
    UrlResolution resolved(url.c_str());
    UrlResolution root;
    if (!resolved.getSiteRoot(root) || !root.url())
        return {};
    return root.url();
}

bool isLocalUrl(const std::string& url) { return UrlResolution(url.c_str()).kind() == UrlResolution::kLocalFile; }

// A text of the tag trimmed as ID3v1 texts are: at its first zero byte, then trailing blanks.
std::string trimmedTagText(const std::string& text)
{
    // Without a zero byte, find gives npos and substr takes the whole text. strchr would also
    // match a zero character, but the cut has removed those already. "Song  " followed by a zero
    // byte and leftovers becomes "Song".
    std::string value = text.substr(0, text.find('\0'));
    while (!value.empty() && std::strchr("\t\n\r ", value.back()))
        value.pop_back();
    return value;
}

} // namespace

// The format record gets this function and an owner instead of a plain address, because appendData
// may move the buffer when it grows. The address is thus looked up when the samples are needed; it
// is null while no bytes are there.
const uint8_t* SoundData::resolve(const void* owner)
{
    const auto* data = static_cast<const SoundData*>(owner);
    return data && !data->buffer.empty() ? data->buffer.data() : nullptr;
}

// ---- the sound ----

SoundObject::SoundObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_data(std::make_shared<SoundData>())
{
    // Fixed at construction: it later decides the version rules, the owner of each channel and the
    // access to the loaded URL.
    m_loaderContext = callerContextOf(this);
    // The movie whose code makes the sound: unloading it stops the sound.
    if (ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core())))
        m_ownerMovie = host->movieOfRunningCode();
}

SoundObject::~SoundObject()
{
    // Cancelling the client first cuts the stream off from an object that is going away. The
    // decoder goes next, explicitly ahead of the record copy it reads, whatever the order of the
    // members.
    detachClient();
    m_extractDecoder.reset();
}

bool SoundObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Marked on the first step alone; later cursor values belong to the base class's own tracing.
    if (cursor == 0)
        gc->markObject(m_sampleData.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

uint64_t SoundObject::bytesUsed() const
{
    // Counts the bytes in use, not the buffer's size, which doubles ahead of need. An embedded
    // sound leaves the buffer empty and adds nothing, as its samples belong to the definition.
    return EventDispatcherObject::bytesUsed() + (m_data->buffer.empty() ? 0 : uint64_t(m_data->length));
}

SoundObject* SoundObject::fromAtom(Atom atom)
{
    return dynamic_cast<SoundObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

SoundMix* SoundObject::mixer() const
{
    CorePlayer* player = playerOf(this);
    SoundOutput* output = player ? player->soundOutput() : nullptr;
    return output ? output->soundMix() : nullptr;
}

// Sets the context that stands for the origin of the data. A URL load calls it with the requested
// URL and again with the final one. Without a player the old context stays.
void SoundObject::setContentContextFor(const std::string& url)
{
    CorePlayer* player = playerOf(this);
    if (!player)
        return;
    int32_t version = m_loaderContext ? m_loaderContext->contentVersion() : player->getContentVersion();
    m_contentContext = player->securityContexts().getContextForUrl(url.c_str(), version);
}

// Fills the sound once, from a URL or, with a null request, from the embedded definition bound to
// its class. It is refused while a client is attached, when samples are present, or after play has
// made the sample array of a dynamic sound.
void SoundObject::load(URLRequestObject* request, bool policyFile, double time)
{
    SoundData& data = *m_data;
    if (m_client || data.record.sampleData() || m_sampleData.get())
        raise(this, mvmplus::kClassIllegalOperationError, kErrorCallOutOfSequence);
    if (!request) {
        // The embedded definition bound to the instance's class, when there is one.
        ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
        SCharacter* character = host ? host->characterBoundTo(traits(), SCharacter::kSound) : nullptr;
        if (!character || character->type != SCharacter::kSound || !character->payload)
            return;
        SoundMix* mix = mixer();
        // Playing channels read the record through a pointer, so it is changed under the mixer's
        // lock. Without a mixer the lock object stays empty.
        std::unique_lock<std::mutex> hold
            = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
        // Copies the record alone; the samples remain with the definition, and this sound's own
        // buffer stays empty.
        data.record = *static_cast<const SoundFormat*>(character->payload);
        data.record.loadFinished = 1;
        // A negative length is raised to 0 first, since -1 turned into an unsigned number would
        // read as 4294967295 bytes.
        bytesLoaded = bytesTotal = static_cast<uint32_t>(std::max(data.record.sampleDataLength, 0));
        streaming = false;
        m_ownerMovie = character->owner;
        // The data is the defining movie's.
        m_contentContext = m_loaderContext;
        if (CorePlayer* player = playerOf(this)) {
            // Looks for the context that belongs to the defining movie. The loader's context, set
            // just before, stands when none matches.
            for (SecurityContext* context : player->securityContexts().contexts()) {
                if (character->owner && context->getScriptPlayer() == character->owner)
                    m_contentContext = context;
            }
        }
        return;
    }
    // With nothing loaded yet, the first target equals the buffer time: for 1000, playing may
    // begin once 1000 ms of sound have arrived.
    bufferTime = bufferUntil = time;
    if (request->m_digest)
        raise(this, mvmplus::kClassIOError, kErrorDigestUnsupported);
    CorePlayer* player = playerOf(this);
    SecurityContext* caller = callerContextOf(this);
    if (!player || !caller)
        raise(this, mvmplus::kClassError, kErrorNoSecurityContext);
    UrlResolution resolved;
    request->resolveRequestUrl(resolved);
    std::string url = resolved.url() ? resolved.url() : "";
    int32_t decision = checkNavigationUrl(url.c_str(), caller, *player, kOperationMedia, request->isCheckedFormPost());
    // Up to here nothing but the buffering times has changed, so a sound whose URL is refused can
    // still be loaded with another request.
    if (decision != kNavigationAllowed) {
        PlayerToplevel::of(this)->throwSecurityError(decision, "Sound.load", urlOf(caller), url);
        return;
    }
    checkPolicyFile = policyFile;
    streaming = true;
    bytesToNextCheck = kCheckWindow;
    // Buffering is on from the start and goes off in appendData when enough sound is there, or in
    // finishData when the data ends.
    data.record.loadFinished = 0;
    data.record.isBuffering = 1;
    urlText = url;

    URLStreamRequest wire;
    wire.url = url;
    bool contentTypeGiven = false;
    request->buildHeaderText(&contentTypeGiven);
    wire.headers = request->headerText();
    wire.contentTypeGiven = contentTypeGiven;
    wire.method = request->m_method ? mvmplus::utf8Text(request->m_method) : "GET";
    request->body(wire.body);
    wire.callerVersion = caller->contentVersion();
    wire.trustedCaller = caller->getSandboxType() == 5;
    // The client is attached before it starts, because permission answers can come while start is
    // still running and they work through m_client. It takes its own reference on the sound.
    m_client = new SoundStreamClient(this);
    m_client->setPermissionChain(caller, request->needsUploadPermission(), policyFile);
    if (!m_client->start(wire)) {
        // Detached before raising: a client left in m_client would make the next load fail as
        // called out of sequence.
        detachClient();
        raise(this, mvmplus::kClassIOError, kErrorUrlStreamNotOpen);
    }
    // A first answer from the URL asked for; recordFinalUrl replaces it once redirects are
    // settled.
    setContentContextFor(url);
}

// Clears the pointer before cancelling, so a call that comes back here finds nothing to do.
// Cancelling drops the client's reference, which may be the last one on this sound, so no member
// may be touched after it.
void SoundObject::detachClient()
{
    if (SoundStreamClient* client = m_client) {
        m_client = nullptr;
        client->cancel();
    }
}

// A second close raises as well, since detaching has emptied m_client.
void SoundObject::close()
{
    if (!m_client)
        raise(this, mvmplus::kClassIOError, kErrorUrlStreamNotOpen);
    detachClient();
}

double SoundObject::currentLengthMs()
{
    // The count is in samples at 44.1 kHz, so 44.1 of them make a millisecond: 441000 samples are
    // 10000 ms.
    uint32_t count = countMp3Samples();
    return count / 44.1;
}

// Takes the next block of file bytes, from the network client or from loadCompressedData. Under
// the mixer's lock it grows the buffer, decides whether buffering ends and, until one is found,
// looks for the first MP3 frame. A due id3 event waits until the lock is released.
void SoundObject::appendData(const uint8_t* bytes, int32_t count, bool events)
{
    if (count <= 0)
        return;
    SoundData& data = *m_data;
    bool id3Due = false;
    {
        SoundMix* mix = mixer();
        std::unique_lock<std::mutex> hold
            = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
        size_t needed = size_t(data.length) + size_t(count);
        // Lengths are kept as int32_t, so a block that would take the total past 2147483647 bytes
        // is left out whole. Adding as size_t keeps the test itself from overflowing.
        if (needed > size_t(INT32_MAX))
            return;
        if (data.buffer.size() < needed) {
            // Doubles from 1024, so many small blocks cost few copies: 3000 bytes in an empty
            // buffer give 1024, 2048, then 4096. The resize may move the data, one reason for
            // holding the lock.
            size_t capacity = data.buffer.empty() ? 1024 : data.buffer.size();
            while (capacity < needed)
                capacity *= 2;
            data.buffer.resize(capacity);
        }
        std::memcpy(data.buffer.data() + data.length, bytes, size_t(count));
        data.length += count;
        bytesToNextCheck -= count;
        SoundFormat& record = data.record;
        // The format stays 0 until the first frame is found. From then on the record grows with
        // each block, counted without the leading tag.
        if (record.format)
            record.sampleDataLength = data.length - audioOffset;
        // The buffering window: playing goes on once bufferTime ms beyond the last reset are there.
        if (!record.isBuffering) {
            // While nothing waits, the target moves ahead with the data: 5000 ms loaded and a
            // buffer time of 1000 give 6000. If isBuffering is set again later, playing waits for
            // that point.
            bytesToNextCheck = kCheckWindow;
            bufferUntil = currentLengthMs() + bufferTime;
        } else if (bytesToNextCheck <= 0) {
            // Frames are counted after a full check window of bytes, not for each small block. If
            // the target is not reached, bytesToNextCheck stays at or below 0 and each further
            // block is tested.
            double now = currentLengthMs();
            if (bufferUntil <= now) {
                record.isBuffering = 0;
                bytesToNextCheck = kCheckWindow;
                bufferUntil = now + bufferTime;
            }
        }
        if (record.format == 0 && data.length >= 13) {
            Id3v2Header header;
            Id3Header tag = readId3v2Header(data.buffer.data(), data.length, header);
            // A tag that has not fully arrived puts the frame search off to a later block, as
            // bytes inside it could look like a frame header.
            bool scan = tag != Id3Header::kIncomplete;
            if (tag == Id3Header::kComplete && audioOffset == 0 && header.tagSize > 0) {
                // What the buffering test counted so far lay inside the tag.
                audioOffset = scanPosition = header.tagSize;
                countedSamples = 0;
                // Tags of major version 3 and up announce themselves with an event here; a version
                // 2 tag is skipped over without one.
                id3Due = header.major > 2;
            }
            // The first frame is searched from the start of the audio: the buffering test may have
            // counted frames up to the end of the data already.
            for (int32_t at = audioOffset; scan && at + 4 <= data.length; ++at) {
                Mp3FrameHeader frame;
                if (!frame.parse(data.buffer.data() + at))
                    continue;
                mp3SampleRate = frame.sampleRate;
                record.format = 0x2F;
                // Owner and resolver instead of an address, so that the record survives later
                // growth of the buffer.
                record.setDataOwner(m_data.get(), &SoundData::resolve);
                record.setSampleData(audioOffset, data.length - audioOffset);
                // The real count is known when loading ends. The marker tells length() to work
                // from the frames seen so far.
                if (!record.sampleCount)
                    record.sampleCount = kUnknownCount;
                record.prepare();
                break;
            }
        }
    }
    (void)events;
    // Sent outside the locked block: a listener may call play, which takes the same mutex, and
    // std::mutex cannot be locked twice by one thread.
    if (id3Due)
        dispatchId3();
}

// Counts the samples in the MP3 frames seen so far and returns them at 44.1 kHz. It resumes at
// scanPosition, so repeated calls read the new bytes alone. The callers that share the sound with
// the mixer while loading hold its lock, apart from length().
uint32_t SoundObject::countMp3Samples()
{
    const SoundData& data = *m_data;
    const uint8_t* bytes = data.buffer.data();
    int32_t at = std::max(scanPosition, audioOffset);
    Mp3FrameHeader header;
    while (bytes && at + 4 <= data.length) {
        // A frame counts as soon as its header is there, even if its end is missing. With 1000
        // bytes and frames of 417 bytes, headers at 0, 417 and 834 count, and the next call goes
        // on at 1251. Bytes that do not parse are skipped one at a time.
        if (header.parse(bytes + at) && header.frameBytes > 0) {
            countedSamples += uint32_t(header.samplesPerFrame);
            at += header.frameBytes;
        } else {
            ++at;
        }
    }
    scanPosition = at;
    // Rate 0 means that no frame has set a rate yet, so the plain count is returned. Otherwise it
    // is scaled and rounded up: 1000 samples at 22050 Hz become 2000.
    if (mp3SampleRate == 44100 || mp3SampleRate <= 0)
        return countedSamples;
    return static_cast<uint32_t>(std::ceil(double(countedSamples) * 44100.0 / mp3SampleRate));
}

// Closes the data after the last block, for network loads and byte array loads alike. The record
// is settled under the lock first, and the id3 event follows after its release.
void SoundObject::finishData()
{
    SoundData& data = *m_data;
    uint32_t count = 0;
    {
        SoundMix* mix = mixer();
        std::unique_lock<std::mutex> hold
            = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
        data.record.loadFinished = 1;
        // All the data is there: nothing is left to wait for, however short the sound is.
        data.record.isBuffering = 0;
        count = countMp3Samples();
        // A count of 0 leaves the earlier value alone, so data without a frame does not overwrite
        // it.
        if (count)
            data.record.sampleCount = count;
    }
    Id3v1Tag tag;
    // An ID3v1 tag sits at the very end of a file, so it can first be read now. A sound that
    // carries both kinds of tag can send id3 twice, once from appendData and once here.
    if (readId3v1(data.buffer.data(), data.length, tag))
        dispatchId3();
}

void SoundObject::dispatchId3() { dispatchSimpleEvent(soundName(this, "id3"), false, false); }

// Length in milliseconds. During a load it covers what has arrived, and later it comes from the
// stored sample count, whose rate depends on where the sound came from.
double SoundObject::length()
{
    SoundFormat& record = m_data->record;
    if (record.sampleCount == kUnknownCount) {
        // No frame has been found yet, or loading ended without a countable one: there is nothing
        // to measure.
        if (record.format == 0 || record.loadFinished)
            return 0;
        uint32_t count = countMp3Samples();
        CorePlayer* player = playerOf(this);
        int32_t version
            = m_loaderContext ? m_loaderContext->contentVersion() : (player ? player->getContentVersion() : 10);
        // From version 10 on, the count goes through the rounded 44.1 kHz number. Older content
        // divides the plain count by the file's own rate, so the two can differ by a rounding
        // step.
        if (version >= 10 || mp3SampleRate <= 0)
            return count / 44.1;
        return double(countedSamples) * 1000.0 / mp3SampleRate;
    }
    // With an MP3 rate known, finishData has stored the count at 44.1 kHz already.
    if (mp3SampleRate)
        return double(record.sampleCount) * 1000.0 / 44100.0;
    // Here the count is at the record's own rate and is shifted up to 44.1 kHz: 11025 samples with
    // a shift of 2 make 44100, which is 1000 ms. Widening to 64 bits first keeps the shift from
    // overflowing.
    return double(uint64_t(record.sampleCount) << record.rateShift()) / 44.1;
}

// Judged for whoever asks now, not for the loader. A caller that shares the content's context or
// may read it sees the URL; for others the flag that recordFinalUrl stored decides.
bool SoundObject::isURLInaccessible()
{
    if (!m_contentContext)
        return true;
    SecurityContext* current = callerContextOf(this);
    if (current == m_contentContext || (current && current->classifyAccess(m_contentContext) == 1))
        return false;
    return urlInaccessible;
}

mvmplus::String* SoundObject::url()
{
    if (urlText.empty() && !m_client)
        return nullptr;
    // When the URL is inaccessible, the path and query are cut and the site root alone is
    // returned. That is empty text for anything but a network URL.
    return soundText(this, isURLInaccessible() ? siteRootOf(urlText) : urlText);
}

// Run by id3 and extract before they touch the data. It throws when the content's context differs
// from the current one and classifyAccess answers anything but 1; the operation name goes into the
// message.
void SoundObject::checkContentAccess(const char* operation)
{
    CorePlayer* player = playerOf(this);
    SecurityContext* current = player ? player->securityContexts().current() : nullptr;
    if (!current || !m_contentContext || current == m_contentContext)
        return;
    int32_t access = current->classifyAccess(m_contentContext);
    if (access != 1)
        PlayerToplevel::of(this)->throwSecurityError(access, operation, urlOf(current), urlOf(m_contentContext));
}

mvmplus::BaseObject* SoundObject::id3()
{
    checkContentAccess("Sound.id3");
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::ID3Info);
    // The first slot is the receiver, here the class itself, and the count passed to construct
    // leaves it out: 0 means no arguments.
    Atom argv[1] = { cls->toAtom() };
    Atom info = cls->construct(0, argv);
    const SoundData& data = *m_data;
    // The codec sits above the low four bits: appendData's 0x2F shifted by 4 gives 2. Sounds of
    // other codecs, or without samples, get the info object with nothing filled in.
    if (!data.record.sampleData() || (data.record.format >> 4) != SoundFormat::kMp3)
        return mvmplus::atomObject(info);
    auto set = [&](const char* name, const std::string& value) {
        top->setPublicProperty(info, name, mvmplus::stringAtom(soundText(this, value)));
    };
    Id3v1Tag v1;
    // The old tag goes first so that ID3v2 frames, read below, overwrite the same properties with
    // their fuller texts. It needs the finished file because it is looked for at the end.
    if (data.record.loadFinished && readId3v1(data.buffer.data(), data.length, v1)) {
        set("songName", trimmedTagText(v1.songName));
        set("artist", trimmedTagText(v1.artist));
        set("album", trimmedTagText(v1.album));
        set("year", trimmedTagText(v1.year));
        set("comment", trimmedTagText(v1.comment));
        if (!v1.track.empty())
            set("track", v1.track);
        set("genre", v1.genre);
    }
    static constexpr std::pair<const char*, const char*> kProperties[] = { { "TALB", "album" }, { "TCON", "genre" },
        { "TPE1", "artist" }, { "TIT2", "songName" }, { "TYER", "year" }, { "TRCK", "track" }, { "COMM", "comment" } };
    mvmplus::ArrayObject* comments = nullptr;
    uint32_t commentCount = 0;
    for (const Id3Frame& frame : readId3v2Frames(data.buffer.data(), data.length)) {
        // A known frame is stored twice, under its readable name and under its id: TIT2 sets both
        // songName and TIT2. Frames outside the table get the id alone.
        for (const auto& [id, property] : kProperties) {
            if (frame.id == id)
                set(property, frame.text);
        }
        if (frame.id != "COMM") {
            set(frame.id.c_str(), frame.text);
            continue;
        }
        // Comments may repeat, so they are gathered in an array that is made for the first one.
        // The comment property ends up with the last text, COMM with all of them in file order.
        if (!comments)
            comments = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(0);
        comments->setUintProperty(commentCount++, mvmplus::stringAtom(soundText(this, frame.text)));
    }
    if (comments)
        top->setPublicProperty(info, "COMM", comments->toAtom());
    return mvmplus::atomObject(info);
}

// Decodes up to frameCount frames into the target as pairs of 32-bit floats at 44.1 kHz and
// returns how many were written. The decoder and its position stay with the sound, so successive
// calls can read on without starting over.
double SoundObject::extract(ByteArrayObject* target, double frameCount, double start)
{
    checkContentAccess("SoundObject.extract");
    SoundFormat& record = m_data->record;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused
    // together with zero and negative counts.
    if (!target || !record.sampleData() || !(frameCount > 0) || !isDecodableSoundFormat(record.format))
        return 0;
    const uint64_t kLimit = 0x7FFFFFFF;
    uint64_t count = frameCount >= double(kLimit) ? kLimit : uint64_t(frameCount);
    bool continueAt = start < 0 || std::isnan(start);
    // A negative or NaN start means going on where the last call stopped. Starts near the top of
    // the 64-bit range are capped before the cast, since converting a double that does not fit is
    // undefined.
    uint64_t from = continueAt ? m_extractPosition : (start >= 1.8e19 ? UINT64_MAX : uint64_t(start));
    auto setUp = [&]() {
        // The decoder reads its own copy of the record, which follows the sound's data.
        m_extractRecord = std::make_unique<SoundFormat>(record);
        m_extractDecoder->setUp(m_extractRecord.get(), 1, 0);
        uint64_t skip = from > kLimit ? 0 : from;
        int64_t skipped = 0;
        // Reaches the start by decoding and discarding, in steps that fit an int32_t. When the
        // data ends early, the position records how far it really got, not what was asked for.
        while (skip > 0) {
            int32_t step = int32_t(std::min<uint64_t>(skip, 0x40000000));
            int32_t got = m_extractDecoder->decode(nullptr, step, 0);
            if (got <= 0)
                break;
            skipped += got;
            skip -= uint64_t(got);
        }
        m_extractPosition = uint64_t(skipped);
    };
    if (!m_extractDecoder) {
        m_extractDecoder = createBuiltinSoundDecoder(record.codecValue());
        if (!m_extractDecoder)
            return 0;
        // The first call builds the decoder. Later ones rewind only for a start that differs from
        // the current position, so reading block after block in order costs no repeated skipping.
        setUp();
    } else if (!continueAt && from != m_extractPosition) {
        setUp();
    }
    // The record may have grown since: the copy takes its counts, the decoder reads the data anew.
    m_extractRecord->sampleDataLength = record.sampleDataLength;
    m_extractRecord->sampleCount = record.sampleCount;
    const int shift = record.rateShift();
    const bool stereo = record.format & 1;
    // Samples are 16 bits wide when format bit 2 is set and also whenever a codec was decoded;
    // plain native data without that bit is 8 bits wide.
    const bool wide = (record.format & 2) || record.codec() != SoundFormat::kUncompressedNative;
    // Counted at the sound's own rate. At a shift of 1, a request for 4096 frames decodes 2048 and
    // writes each one twice; a request for 5 decodes 2 and returns 4.
    uint64_t wanted = count >> shift;
    uint64_t decoded = 0;
    mvmplus::ByteArrayBuffer& out = target->buffer();
    while (decoded < wanted) {
        // At most 2048 frames a turn, so m_extractBuffer has to hold 2048 stereo pairs.
        int32_t step = int32_t(std::min<uint64_t>(wanted - decoded, 2048));
        int32_t got = m_extractDecoder->decode(m_extractBuffer, step, 0);
        if (got <= 0)
            break;
        m_extractPosition += uint64_t(got);
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_extractBuffer);
        for (int32_t i = 0; i < got; ++i) {
            int32_t left, right;
            if (wide) {
                left = m_extractBuffer[stereo ? 2 * i : i];
                right = stereo ? m_extractBuffer[2 * i + 1] : left;
            } else {
                // Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and
                // 255 becomes 32512.
                left = bytes[stereo ? 2 * i : i] * 256 - 32768;
                right = stereo ? bytes[2 * i + 1] * 256 - 32768 : left;
            }
            // Scales to the range from -1.0 up to just below 1.0, so -32768 becomes -1.0 and 16384
            // becomes 0.5.
            float l = float(left * (1.0 / 32768.0));
            float r = float(right * (1.0 / 32768.0));
            uint32_t lb, rb;
            std::memcpy(&lb, &l, 4);
            std::memcpy(&rb, &r, 4);
            // Repeating each frame brings lower rates up to 44.1 kHz: a shift of 2 writes it four
            // times.
            for (int repeat = 0; repeat < (1 << shift); ++repeat) {
                out.writeFloatBits(lb);
                out.writeFloatBits(rb);
            }
        }
        decoded += uint64_t(got);
    }
    return double(decoded << shift);
}

// Feeds MP3 bytes from the array's current position through the same path as a network load, then
// finishes at once. The array's position is read but not moved.
void SoundObject::loadCompressedData(ByteArrayObject* bytes, uint32_t count)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (!bytes)
        top->checkNullArgument(mvmplus::nullObjectAtom, "byteArray");
    mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
    if (buffer.isShareable())
        top->throwArgumentError(mvmplus::kErrorSharedByteArrayRefused);
    // The sum is made in 64 bits, as two large 32-bit numbers could wrap round and pass. A count
    // of 0 is refused too.
    if (count == 0 || uint64_t(buffer.position()) + count > buffer.length())
        raise(this, mvmplus::kClassArgumentError, kErrorSoundDataInvalid);
    // The array is marked in use while its bytes are read.
    struct InUse {
        mvmplus::ByteArrayBuffer& buffer;
        bool was;
        // Runs on exceptions as well. It puts the earlier value back instead of clearing the mark,
        // so an array that was already in use stays marked.
        ~InUse() { buffer.setLockedByApi(was); }
    } inUse { buffer, buffer.isLockedByApi() };
    buffer.setLockedByApi(true);
    streaming = false;
    bytesLoaded = bytesTotal = count;
    // Listeners run here, before a byte is copied. That is why the position is read after this
    // call and the length is tested again for each block.
    dispatchProgressEvent(soundName(this, "progress"), false, false, bytesLoaded, bytesTotal);
    uint32_t position = buffer.position();
    for (uint32_t done = 0; done < count;) {
        // Blocks of 4096 bytes, and the mixer's lock is taken anew for each, so mixing can go on
        // in between: 10000 bytes go in as 4096, 4096 and 1808.
        uint32_t chunk = std::min<uint32_t>(4096, count - done);
        if (uint64_t(position) + done + chunk > buffer.length())
            break;
        appendData(buffer.data() + position + done, int32_t(chunk), false);
        done += chunk;
    }
    finishData();
}

void SoundObject::loadPCM(ByteArrayObject* bytes, uint32_t samples, mvmplus::String* format, bool stereo, double rate)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (!bytes)
        top->checkNullArgument(mvmplus::nullObjectAtom, "byteArray");
    if (!format)
        top->checkNullArgument(mvmplus::nullObjectAtom, "format");
    PcmImport::Format kind;
    if (format->equalsLatin1("float"))
        kind = PcmImport::kFloat;
    else if (format->equalsLatin1("short"))
        kind = PcmImport::kShort;
    else
        raise(this, mvmplus::kClassArgumentError, kErrorParameterWrongType, "format");
    CorePlayer* player = playerOf(this);
    int32_t version = m_loaderContext ? m_loaderContext->contentVersion() : (player ? player->getContentVersion() : 10);
    mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
    // A position beyond the end counts as nothing available; the plain unsigned difference would
    // wrap to a huge number.
    uint64_t available = buffer.length() > buffer.position() ? buffer.length() - buffer.position() : 0;
    std::vector<int16_t> frames;
    // Converts into a separate vector before the lock is taken, so the mixer does not wait for it
    // and a failed conversion leaves the sound as it was.
    int32_t result = PcmImport::convert(buffer.data() + buffer.position(), available,
        buffer.endian() == mvmplus::DataIOBase::kLittleEndian, samples, kind, stereo, rate, version, frames);
    // Nothing to import is no error: the sound stays unchanged. The results tested below each have
    // their own error, and any other non-zero one counts as invalid data.
    if (result == PcmImport::kNothing)
        return;
    if (result == mvmplus::kErrorReadPastEnd)
        top->throwEOFError(mvmplus::kErrorReadPastEnd);
    if (result == kErrorSoundDataTooLarge)
        raise(this, mvmplus::kClassArgumentError, kErrorSoundDataTooLarge);
    if (result != 0)
        raise(this, mvmplus::kClassArgumentError, kErrorSoundDataInvalid);
    streaming = false;
    uint64_t inputBytes = uint64_t(samples) * (stereo ? 2 : 1) * 2;
    bytesLoaded = bytesTotal = static_cast<uint32_t>(inputBytes);
    SoundMix* mix = mixer();
    std::unique_lock<std::mutex> hold
        = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
    SoundData& data = *m_data;
    // Replaces whatever the buffer held, unlike appendData, which adds to it.
    data.buffer.assign(reinterpret_cast<const uint8_t*>(frames.data()),
        reinterpret_cast<const uint8_t*>(frames.data()) + frames.size() * sizeof(int16_t));
    data.length = int32_t(data.buffer.size());
    audioOffset = 0;
    SoundFormat& record = data.record;
    // The low two bits mark stereo and 16-bit samples, as extract reads them. The converted frames
    // have that layout whatever the input was.
    record.format = 0x0F;
    // Two samples make a frame: 8820 converted values are 4410 frames.
    record.sampleCount = uint32_t(frames.size() / 2);
    record.setDataOwner(m_data.get(), &SoundData::resolve);
    record.setSampleData(0, data.length);
    record.loadFinished = 1;
    record.prepare();
}

// Starts a new channel on each call. A sound with neither a load nor samples becomes dynamic here
// if it listens for sampleData, and is an error otherwise.
SoundChannelObject* SoundObject::play(double startTime, int32_t loops, SoundTransformObject* transform)
{
    SoundData& data = *m_data;
    if (!m_client && !data.record.sampleData() && !isDynamic()) {
        if (!hasOwnListener(soundName(this, "sampleData")))
            raise(this, mvmplus::kClassArgumentError, kErrorInvalidSound);
        // Made once and reused for each request for samples. Its little-endian order governs the
        // floats that listeners write.
        if (!m_sampleData.get()) {
            PlayerToplevel* top = PlayerToplevel::of(this);
            mvmplus::ClassClosure* byteArrays = top->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
            Atom argv[1] = { byteArrays->toAtom() };
            auto* bytes = static_cast<ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
            bytes->buffer().setEndian(mvmplus::DataIOBase::kLittleEndian);
            m_sampleData = bytes;
        }
        SoundMix* mix = mixer();
        std::unique_lock<std::mutex> hold
            = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
        // The record describes an open-ended sound without stored data: the length is as large as
        // it gets and no owner is set, since the samples come from listeners. Buffering stays on
        // until the ring's requester clears it.
        data.record.isBuffering = 1;
        data.record.format = 0x10F;
        data.record.dataOwner = nullptr;
        data.record.dataResolver = nullptr;
        data.record.sampleDataLength = INT32_MAX;
        data.record.loadFinished = 1;
        data.record.prepare();
    }
    if (isDynamic())
        loops = 0;
    PlayerToplevel* top = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::SoundChannel);
    Atom argv[1] = { cls->toAtom() };
    auto* channel = static_cast<SoundChannelObject*>(mvmplus::atomObject(cls->construct(0, argv)));
    // Fails without a mixer or when the mixer takes no further channel; the script then gets null
    // instead of an error. The content's context goes along, or the loader's when the content has
    // none.
    if (!channel->start(this, streaming, loops, startTime, m_contentContext ? m_contentContext : m_loaderContext))
        return nullptr;
    // Applied after start because the mixer channel exists only from then on; earlier, the values
    // would stay in the script object.
    if (transform)
        channel->setSoundTransform(transform);
    return channel;
}

// ---- the stream client ----

SoundStreamClient::SoundStreamClient(SoundObject* sound)
    : URLStreamClientBase(tbgc::GCObject::gcOf(sound))
    , m_sound(sound)
{
    // Keeps the sound alive while it loads, even if the script holds it nowhere. releaseSound
    // gives the reference back.
    m_sound->incrementRef();
}

SoundStreamClient::~SoundStreamClient()
{
    // The transfer goes first, so it has no chance to report to a client whose sound is already
    // gone.
    releaseTransfer();
    releaseSound();
}

bool SoundStreamClient::gcTrace(tbgc::GC* gc)
{
    if (m_sound)
        gc->markObject(m_sound);
    return true;
}

void SoundStreamClient::setPermissionChain(SecurityContext* caller, bool uploadCheck, bool policyFileCheck)
{
    m_caller = caller;
    m_uploadCheck = uploadCheck;
    m_policyFileCheck = policyFileCheck;
}

bool SoundStreamClient::start(const URLStreamRequest& request)
{
    // m_requestUrl keeps the URL as asked for, which the redirect rules compare against. m_url
    // moves on to the final one and is named in errors.
    m_requestUrl = m_url = request.url;
    return startTransfer(playerOf(m_sound), request);
}

// Opens at once when no permission is needed. Otherwise it keeps the request and starts the chain
// of questions; true then means that nothing has failed so far, as answers may still be due.
bool SoundStreamClient::startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request)
{
    if (isCancelled())
        return false;
    m_customHeaders = customHeaderNames(request.headers);
    if (!m_uploadCheck && !m_policyFileCheck && m_customHeaders.empty())
        return transfer.open(request);
    m_pendingRequest = request;
    // The scope spans the whole chain: an answer given inside it can detach this client, yet
    // m_openFailed is read afterwards.
    LifeScope scope(this);
    m_openFailed = false;
    runChain(Step::kUpload);
    return !m_openFailed;
}

void SoundStreamClient::runChain(Step step)
{
    // Passes over steps that do not apply and stops at the first question or at the opening. With
    // the policy file check alone set, upload and headers are skipped and one question is asked.
    // Stepping by number relies on the enum listing the steps in this order, kOpen last.
    for (;; step = static_cast<Step>(static_cast<int>(step) + 1)) {
        if (step == Step::kOpen) {
            openPending();
            return;
        }
        if ((step == Step::kUpload && m_uploadCheck) || (step == Step::kHeaders && !m_customHeaders.empty())
            || (step == Step::kPolicyFile && m_policyFileCheck))
            break;
    }
    ask(step, m_pendingRequest.url);
}

// False means that nothing is asked here. True means that the redirect waits for an answer, which
// stepAnswered passes on to the transfer.
bool SoundStreamClient::redirectNeedsPermission(const std::string& url, const std::vector<std::string>& headerNames)
{
    if (isCancelled() || !m_caller)
        return false;
    ReportScope scope(this);
    m_customHeaders = headerNames;
    m_redirectUrl = url;
    ask(Step::kRedirect, url);
    return true;
}

void SoundStreamClient::ask(Step step, const std::string& url)
{
    CorePlayer* player = playerOf(m_sound);
    if (!player || !m_caller) {
        // Without a player or a caller nobody can be asked, which counts as a refusal.
        stepAnswered(step, false);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    const char* callerUrl = m_caller->getFinalUrl();
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        player, m_caller,
        [this, alive, step](LoadPermissionRequest&, bool allowed) {
            // The answer may arrive after the client is gone. The weak pointer is tested first
            // because even reading a member through this would then be invalid.
            if (!alive.expired())
                stepAnswered(step, allowed);
        },
        callerUrl ? callerUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(m_caller));
    // Questions about headers and redirects ask for the right to send the named headers; the
    // others ask for access to the data.
    const bool headers = step == Step::kHeaders || step == Step::kRedirect;
    request->needsData = !headers;
    if (headers) {
        request->needsHeaders = true;
        request->headerNames = m_customHeaders;
    }
    // Tells openPending whether the answer came inside this call, in which case start can still
    // report a failure through its result.
    m_askingNow = true;
    request->checkLoadAllowed();
    // The answer may have come within the check (the client may then be on its way out).
    if (!alive.expired())
        m_askingNow = false;
}

void SoundStreamClient::stepAnswered(Step step, bool allowed)
{
    // An answer to a load that was closed meanwhile is dropped.
    if (isCancelled())
        return;
    LifeScope scope(this);
    if (step == Step::kRedirect) {
        // A redirect that may not carry the headers ends the load with the URL it came from and the one
        // it leads to.
        if (allowed && m_transfer)
            m_transfer->continueAfterUrlCheck(true);
        else if (!allowed)
            refuse(kErrorSandboxHttpHeaders, m_url, m_redirectUrl);
        return;
    }
    // The policy file is only loaded for the access decisions that follow: the load goes on either way.
    if (!allowed && step != Step::kPolicyFile) {
        const char* callerUrl = m_caller ? m_caller->url().url() : nullptr;
        refuse(step == Step::kUpload ? kErrorSandboxUploadData : kErrorSandboxHttpHeaders, callerUrl ? callerUrl : "",
            m_pendingRequest.url);
        return;
    }
    // Goes on with the next step, so the questions run one after another and each waits for the
    // answer before it.
    runChain(static_cast<Step>(static_cast<int>(step) + 1));
}

void SoundStreamClient::openPending()
{
    // A failure inside start travels back as false and makes load raise an IOError. Once load has
    // returned, the ioError event is the way left to tell the script.
    if (!m_transfer || m_transfer->open(m_pendingRequest))
        return;
    m_openFailed = true;
    // Answered later, nobody hears of the failure to open but the load itself.
    if (!m_askingNow)
        reportFailure();
}

void SoundStreamClient::refuse(int32_t error, const std::string& first, const std::string& second)
{
    // Set before anything else, so that complete and failed do nothing if the transfer still calls
    // them.
    m_finished = true;
    SoundObject* sound = m_sound;
    // Both texts are turned into script strings before detaching, because the arguments can be
    // members of this client, such as m_url.
    mvmplus::String* from = soundText(sound, first);
    mvmplus::String* to = soundText(sound, second);
    // Detaching drops the client's reference and empties m_sound. This extra one, with the local
    // pointer, keeps the sound there for the event.
    sound->incrementRef();
    sound->detachClient();
    sound->dispatchSecurityErrorEvent(error, from, to);
    sound->decrementRef();
}

void SoundStreamClient::releaseSound()
{
    SoundObject* sound = m_sound;
    // Cleared first, so the destructor after a cancel does not give the reference back twice. The
    // sound's own pointer is cleared only if it still names this client.
    m_sound = nullptr;
    if (!sound)
        return;
    if (sound->m_client == this)
        sound->m_client = nullptr;
    // While the collector destroys everything, reference counts are left alone.
    if (!tbgc::GCObject::gcOf(sound)->isDestroyingAllObjects())
        sound->decrementRef();
}

void SoundStreamClient::cancel()
{
    if (beginCancel())
        return;
    // The sound is let go before the cancelling ends, and no member is used after endCancel.
    releaseSound();
    endCancel();
}

bool SoundStreamClient::opened()
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    m_opened = true;
    // Not redirected: the URL asked for is the final one.
    if (!m_sound->urlResolved)
        recordFinalUrl(m_url);
    m_sound->dispatchSimpleEvent(soundName(m_sound, "open"), false, false);
    // Asked again after the event, since a listener may have closed the sound.
    return !isCancelled();
}

void SoundStreamClient::expectedLength(int32_t length)
{
    if (isCancelled())
        return;
    ReportScope scope(this);
    // A negative length stands for an unknown one and is shown to the script as 0.
    m_sound->bytesTotal = static_cast<uint32_t>(length < 0 ? 0 : length);
    m_sound->dispatchProgressEvent(
        soundName(m_sound, "progress"), false, false, m_sound->bytesLoaded, m_sound->bytesTotal);
}

std::string SoundStreamClient::finalUrl(const std::string& requested, const char* reported)
{
    std::string url = reported ? reported : "";
    size_t mhtml = url.find("mhtml:");
    if (mhtml != std::string::npos) {
        // The marker has 6 characters; the real URL runs from behind it to the next exclamation
        // mark, or to the end. "mhtml:a.mht!b" gives "a.mht".
        size_t begin = mhtml + 6;
        size_t bang = url.find('!', begin);
        return url.substr(begin, bang == std::string::npos ? std::string::npos : bang - begin);
    }
    size_t query = requested.find('?');
    if (query != std::string::npos)
        url = url.substr(0, url.find('?')) + requested.substr(query);
    return url;
}

void SoundStreamClient::recordFinalUrl(const std::string& url)
{
    SoundObject* sound = m_sound;
    m_url = url;
    sound->urlText = url;
    // The content context has to follow the new URL before isDataInaccessible is asked below, as
    // that call compares the loader with it.
    sound->setContentContextFor(url);
    // Keeps opened from recording the requested URL over this one.
    sound->urlResolved = true;
    CorePlayer* player = playerOf(sound);
    sound->urlInaccessible = player
        && player->isDataInaccessible(
            sound->loaderContext(), sound->contentContext(), url.c_str(), sound->checkPolicyFile);
}

bool SoundStreamClient::urlChanged(const char* reported)
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    SoundObject* sound = m_sound;
    std::string url = finalUrl(m_requestUrl, reported);
    // Recorded before the check below, so a refused sound already carries its final URL and
    // context.
    recordFinalUrl(url);
    SecurityContext* loader = sound->loaderContext();
    // Local data for remote code outside the trusted sandboxes is refused.
    if (loader && isLocalUrl(m_requestUrl) && isLocalUrl(url) && !isLocalUrl(urlOf(loader))
        && loader->getSandboxType() != 4 && loader->getSandboxType() != 5 && !loader->isApplicationContent()) {
        if (CorePlayer* player = playerOf(sound))
            player->reportSecurityViolation(urlOf(loader).c_str(), url.c_str(), 51);
        // Detaching cancels this client and lets go of the sound, so false is returned without
        // touching either again. No event is sent from here.
        sound->detachClient();
        return false;
    }
    return !isCancelled();
}

void SoundStreamClient::data(const uint8_t* bytes, int32_t length)
{
    if (isCancelled() || length <= 0)
        return;
    ReportScope scope(this);
    SoundObject* sound = m_sound;
    sound->appendData(bytes, length, true);
    // appendData may send id3, and a listener that closes the sound drops the client's reference.
    // The sound may be gone then, so it is not touched further.
    if (isCancelled())
        return;
    // Counted after the bytes are stored, so a progress listener finds the announced data in
    // place.
    sound->bytesLoaded += static_cast<uint32_t>(length);
    sound->dispatchProgressEvent(soundName(sound, "progress"), false, false, sound->bytesLoaded, sound->bytesTotal);
}

void SoundStreamClient::complete()
{
    if (isCancelled() || m_finished)
        return;
    ReportScope scope(this);
    if (scope.nested())
        return;
    m_finished = true;
    SoundObject* sound = m_sound;
    // finishData and the complete event both run listeners that may close the sound and drop the
    // client's reference; this one holds it to the end.
    sound->incrementRef();
    sound->finishData();
    // A listener of id3 that closed the sound gets no complete event afterwards.
    if (!isCancelled())
        sound->dispatchSimpleEvent(soundName(sound, "complete"), false, false);
    releaseTransfer();
    sound->decrementRef();
}

void SoundStreamClient::failed()
{
    if (isCancelled() || m_finished)
        return;
    ReportScope scope(this);
    if (scope.nested())
        return;
    reportFailure();
}

void SoundStreamClient::reportFailure()
{
    // Set first, so a later complete or failed finds the load finished and one failure gives one
    // event. A closing player gets none.
    m_finished = true;
    releaseTransfer();
    CorePlayer* player = playerOf(m_sound);
    if (!player || player->isClosing())
        return;
    m_sound->dispatchIOErrorEvent(
        soundName(m_sound, "ioError"), false, false, kErrorStreamError, soundText(m_sound, m_url));
}

// ---- the channel ----

SoundChannelObject::SoundChannelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

SoundChannelObject::~SoundChannelObject() { stop(); }

bool SoundChannelObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_sound.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Builds the mixer channel from the sound's record, hands it to the mixer and enters this object
// in the core's list. It returns false, with no channel attached, when a mixer or player is
// missing or the mixer refuses.
bool SoundChannelObject::start(
    SoundObject* sound, bool streamingSound, int32_t loops, double startMs, SecurityContext* context)
{
    SoundMix* mix = sound->mixer();
    CorePlayer* player = playerOf(this);
    if (!mix || !player)
        return false;
    m_sound = sound;
    m_mix = mix;
    SoundData& data = sound->data();
    m_channel = newSoundObject(player, sound->loaderContext());
    // Two contexts with separate roles: securityContext is that of the content, ownerContext that
    // of the code that made the sound. SoundMixer's stopAll and areSoundsInaccessible test the
    // latter.
    m_channel->securityContext = context;
    m_channel->ownerContext = sound->loaderContext();
    {
        std::lock_guard<std::mutex> hold(mix->lock());
        // A snapshot under the lock, since a running load may be changing the record.
        m_channel->format = data.record;
    }
    // The channel follows a growing sound through this pointer. The shared data in keepAlive makes
    // it outlive the script's Sound object.
    m_channel->liveRecord = &data.record;
    m_channel->keepAlive = sound->sharedData();
    m_channel->streaming = streamingSound;
    m_channel->loopCount = loops;
    // Samples at 44.1 kHz, truncated toward zero (a negative start plays from the beginning).
    double start = std::trunc(startMs * 44.1);
    // NaN starts at 0. The clamp comes before the cast because converting a double out of range is
    // undefined. 1000 ms give sample 44100.
    m_channel->startSample = std::isnan(start) ? 0 : int64_t(std::clamp(start, -2147483648.0, 2147483647.0));
    m_channel->kind = SoundMix::kFirstOtherKind;
    m_channel->scriptChannel = true;
    m_channel->ownerMovie = sound->ownerMovie();
    // Points into the player's record, so a new global transform reaches this channel without
    // anyone visiting it.
    m_channel->globalTransform = &player->globalSoundTransform().volume;
    if (!mix->addChannel(m_channel, player->getContentVersion())) {
        // Undoes what was set up, so that later calls on this object find no channel and no sound.
        m_channel->release();
        m_channel = nullptr;
        m_sound = nullptr;
        return false;
    }
    // Entered once the mixer has accepted the channel. The list's reference keeps a playing
    // channel alive when the script drops the object play returned.
    if (ScriptSoundChannels* channels = ScriptSoundChannels::of(core()))
        channels->add(this);
    // A dynamic sound asks for its first samples at once.
    if (sound->isDynamic())
        ScriptSoundChannels::pump(this);
    return true;
}

void SoundChannelObject::stop()
{
    // While the collector destroys every object, the sound may be gone already: only the mixer
    // channel, which keeps the sound's data alive, is touched.
    const bool destroying = tbgc::GCObject::gcOf(this)->isDestroyingAllObjects();
    if (SoundChannel* channel = m_channel) {
        // Emptied first, so a repeated stop, or the one in the destructor, does not release the
        // channel twice.
        m_channel = nullptr;
        // A dynamic sound's ring is marked ended, after which pump asks its listeners for nothing
        // more.
        if (auto* ring = dynamic_cast<SampleDataRing*>(channel->sampleDecoder.get()))
            ring->setEnded();
        if (m_mix && !destroying)
            m_mix->stopChannel(channel);
        else
            channel->stopped = true;
        channel->release();
    }
    if (!destroying) {
        if (ScriptSoundChannels* channels = ScriptSoundChannels::of(core()))
            channels->remove(this);
        m_sound = nullptr;
    }
}

// Counts from the start offset: a start at sample 44100 with 22050 played gives 1500 ms. Once the
// channel is gone, the value from the last reading made while it was there is returned.
double SoundChannelObject::position()
{
    if (m_channel)
        cachedPosition = double(m_channel->startSample + m_channel->playedSamples) / 44.1;
    return cachedPosition;
}

SoundTransformObject* SoundChannelObject::soundTransform()
{
    // The mixer channel's values win once it has a transform; otherwise the object's own array,
    // kept from the last setting, is used.
    if (m_channel && m_channel->hasTransform) {
        const soundmixing::SoundTransform& t = m_channel->transform;
        transform[0] = t.volume;
        transform[1] = t.leftFromLeft;
        transform[2] = t.leftFromRight;
        transform[3] = t.rightFromLeft;
        transform[4] = t.rightFromRight;
    }
    SoundTransformRecord record { transform[0], transform[1], transform[2], transform[3], transform[4] };
    return SoundTransformObject::create(PlayerToplevel::of(this), record);
}

void SoundChannelObject::setSoundTransform(SoundTransformObject* value)
{
    if (!value)
        PlayerToplevel::of(this)->checkNullArgument(mvmplus::nullObjectAtom, "soundChannel");
    SoundTransformRecord record = value->toRecord();
    transform[0] = record.volume;
    transform[1] = record.leftToLeft;
    // The record names where a signal goes and the channel where it comes from: rightToLeft is
    // what the channel calls leftFromRight. Slots 2 and 3 must keep this order, or the crossed
    // shares swap sides.
    transform[2] = record.rightToLeft;
    transform[3] = record.leftToRight;
    transform[4] = record.rightToRight;
    // Without a mixer channel the values stay in the array, where soundTransform still finds them.
    if (m_channel) {
        m_channel->transform = { transform[0], transform[1], transform[2], transform[3], transform[4] };
        m_channel->hasTransform = true;
    }
}

double SoundChannelObject::peak(bool left)
{
    if (!m_channel)
        return 0;
    // Measuring starts with the first question, so that first answer is whatever the channel held
    // before. Peaks are scaled so that 65536 reads as 1.0 and 32768 as 0.5.
    m_channel->measurePeaks = true;
    return (left ? m_channel->leftPeak : m_channel->rightPeak) * (1.0 / 65536.0);
}

// ---- the playing channels of a core ----

ScriptSoundChannels::ScriptSoundChannels(tbgc::GC* gc)
    : GCRoot(gc, Exact {})
{
}

ScriptSoundChannels::~ScriptSoundChannels() = default;

bool ScriptSoundChannels::gcTrace(tbgc::GC* gc)
{
    for (SoundChannelObject* channel : m_channels)
        gc->markObject(channel);
    return true;
}

ScriptSoundChannels* ScriptSoundChannels::of(mvmplus::MvmCore* core)
{
    // A channel freed while its core goes finds no lists (the core is no longer a player's core).
    ApiEventDispatch* dispatch = ApiEventDispatch::ofLiveCore(core);
    return dispatch ? &dispatch->sounds() : nullptr;
}

// One reference for each listed channel. Adding a listed one again does nothing, so a single
// remove stays its exact counterpart.
void ScriptSoundChannels::add(SoundChannelObject* channel)
{
    if (!contains(channel)) {
        channel->incrementRef();
        m_channels.push_back(channel);
    }
}

void ScriptSoundChannels::remove(SoundChannelObject* channel)
{
    auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    if (it == m_channels.end())
        return;
    // Erased before the reference is dropped: that may destroy the channel, whose destructor calls
    // stop and so comes back here. It must then find no entry.
    m_channels.erase(it);
    channel->decrementRef();
}

bool ScriptSoundChannels::contains(SoundChannelObject* channel) const
{
    return std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
}

// Lets a dynamic sound's listeners refill its ring, at the start of play and on each service.
// Channels without a live ring, and sounds that are not dynamic, are passed over.
void ScriptSoundChannels::pump(SoundChannelObject* channel)
{
    SoundObject* sound = channel->sound();
    SoundChannel* mixed = channel->channel();
    auto* ring = mixed ? dynamic_cast<SampleDataRing*>(mixed->sampleDecoder.get()) : nullptr;
    if (!sound || !sound->isDynamic() || !ring || ring->ended() || !sound->sampleDataBytes())
        return;
    SoundMix* mix = sound->mixer();
    // The frames the mixer keeps queued, which the ring is asked to cover: 2 buffers of 1024
    // frames make 2048.
    const int32_t mixerFrames = mix ? mix->bufferFrames() * mix->bufferCount() : 2048;

    // The listeners' side of the ring's pump: a SampleDataEvent per request, on the sound.
    class Requester final : public SampleRequester {
    public:
        Requester(SoundChannelObject* channel, SoundObject* sound)
            : m_channel(channel)
            , m_sound(sound)
        {
        }
        bool requestSamples(double position) override
        {
            ByteArrayObject* bytes = m_sound->sampleDataBytes();
            // Rewound for each request, because the position after the event tells how much the
            // listeners wrote.
            bytes->buffer().setPosition(0);
            PlayerToplevel* top = PlayerToplevel::of(m_sound);
            mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::SampleDataEvent);
            // The class as receiver, then five arguments: type, bubbles, cancelable, position and
            // the array to fill.
            Atom argv[6] = { cls->toAtom(), mvmplus::stringAtom(soundName(m_sound, "sampleData")), mvmplus::falseAtom,
                mvmplus::falseAtom, mvmplus::numberAtom(m_sound->core(), position), bytes->toAtom() };
            auto* event = dynamic_cast<EventObject*>(mvmplus::atomObject(cls->construct(5, argv)));
            if (event)
                m_sound->dispatchPrepared(event);
            // False once a listener has stopped the channel, which tells the ring not to ask
            // again.
            return m_channel->channel() != nullptr;
        }
        // The position, not the length: the array is reused without being emptied, so older
        // samples may still lie behind what was written this time.
        uint32_t writtenBytes() override { return m_sound->sampleDataBytes()->buffer().position(); }
        uint32_t arrayLength() override { return m_sound->sampleDataBytes()->buffer().length(); }
        const uint8_t* bytes() override { return m_sound->sampleDataBytes()->buffer().data(); }
        void clearBuffering() override { m_sound->data().record.isBuffering = 0; }

    private:
        SoundChannelObject* m_channel;
        SoundObject* m_sound;
    } requester(channel, sound);

    // Listeners may stop the channel or let go of the sound, and both are used through plain
    // pointers until the end of the pump.
    channel->incrementRef();
    sound->incrementRef();
    mvmplus::MvmCore* core = sound->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        int32_t result = ring->pump(requester, mixerFrames);
        // Raised inside the try block, so a ring's error takes the same way as one thrown by a
        // listener.
        if (result != 0)
            raise(sound, mvmplus::kClassRangeError, result);
        frame.endTryFrame();
    } catch (mvmplus::Exception* exception) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtExceptionForObject(exception, channel);
    }
    sound->decrementRef();
    channel->decrementRef();
}

void ScriptSoundChannels::service()
{
    // A copy: listeners may start and stop channels.
    std::vector<SoundChannelObject*> channels = m_channels;
    // Each copied pointer gets a reference, as the list may drop its own while listeners run.
    for (SoundChannelObject* channel : channels)
        channel->incrementRef();
    for (SoundChannelObject* channel : channels) {
        // A channel that an earlier listener stopped has left the list and is skipped, though the
        // copy still names it.
        if (contains(channel))
            pump(channel);
    }
    // A second round after all the pumping, so a channel that ended during it is dropped in the
    // same pass.
    for (SoundChannelObject* channel : channels) {
        SoundChannel* mixed = channel->channel();
        // One that played to its end waits for its completion (complete); the channel stays
        // linked to its object, which no longer needs to be kept alive for it.
        if (contains(channel) && mixed && mixed->stopped && !mixed->completionPending)
            remove(channel);
    }
    for (SoundChannelObject* channel : channels)
        channel->decrementRef();
}

// Called with the mixer's channel when it has played out; finds its script object, drops it from
// the list and sends soundComplete. If no listed object owns it, nothing happens.
void ScriptSoundChannels::complete(SoundChannel* mixed)
{
    for (SoundChannelObject* channel : m_channels) {
        if (channel->channel() != mixed)
            continue;
        // Held before remove, which gives up the list's reference and could otherwise destroy the
        // channel ahead of its event.
        channel->incrementRef();
        remove(channel);
        channel->dispatchSimpleEvent(soundName(channel, "soundComplete"), false, false);
        channel->decrementRef();
        // Leaves at once: remove has changed the list being walked, so the loop must not go on.
        return;
    }
}

} // namespace tapestry
