#pragma once

#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/Ids/qxLoopingSound.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "tests/courseplayer/media/CaptionTestSupport.h"
#include "tests/runtime/media/Mp3Fixtures.h"
#include "tests/support/SinkSoundOutput.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tapestry::test {

// The caption test's course with the sound output set, sounds' events delivered by `settle`, and
// course sound files served from memory URLs.
class SoundTest : public CaptionTest {
protected:
    SoundTest()
    {
        player.setSoundOutput(&output);
        // The course player runs as the application, whose sounds it may read back.
        remoteOrigin.kind = 5;
        remoteOrigin.isApplication = true;
        remoteOrigin.url.set("app:/");
        remoteContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
        player.securityContexts().setCurrent(remoteContext.get());
    }
    ~SoundTest() override
    {
        output.mix.stopAll();
        for (const std::string& url : served)
            InMemoryUrls::remove(url);
    }

    // A short tone (with `pad` seconds of silence before and after it) as an MP3 file made by ffmpeg
    // at memory://course/<name>; false without ffmpeg.
    bool serve(const std::string& name, double seconds = 1.5, double pad = 0)
    {
        mp3test::Mp3Spec spec;
        spec.seconds = seconds;
        spec.padSeconds = pad;
        std::vector<uint8_t> file = mp3test::makeMp3(spec);
        if (file.empty())
            return false;
        served.push_back("memory://course/" + name);
        InMemoryUrls::put(served.back(), file);
        return true;
    }
    // The loads and the sounds' own events (completions) delivered.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            player.drainAsyncMessages(1000);
            ApiEventDispatch::of(core.get())->serviceSounds();
            player.deliverSoundCompletions();
        }
    }
    // A stereo float sound of these left values (right = left) at 44100 Hz.
    mvmplus::Atom pcmSound(uint32_t number, const std::vector<float>& left)
    {
        mvmplus::Atom sound = makeCourse(number, { mvmplus::nullObjectAtom });
        auto* bytes = byteArray();
        for (float value : left) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            bytes->buffer().writeFloatBits(bits);
            bytes->buffer().writeFloatBits(bits);
        }
        bytes->buffer().setPosition(0);
        call(sound, "loadPCMFromByteArray", { bytes->toAtom(), mvmplus::uintAtom(core.get(), uint32_t(left.size())) });
        return sound;
    }
    mvmplus::ByteArrayObject* byteArray()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        return static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(hold(cls->construct(0, argv))));
    }
    // The events of these types on the target, in order, as lines of the returned recorder.
    mvmplus::Atom journal(mvmplus::Atom target, std::initializer_list<const char*> types)
    {
        mvmplus::Atom recorder = traceRecorder();
        for (const char* type : types)
            call(target, "addEventListener", { stringAtom(type), get(recorder, "debug_trace") });
        return recorder;
    }
    std::vector<std::string> lines(mvmplus::Atom recorder)
    {
        std::vector<std::string> out;
        for (const std::string& line : texts(get(recorder, "Lines")))
            out.push_back(line.substr(
                line.find("type=\"") + 6, line.find('"', line.find("type=\"") + 6) - line.find("type=\"") - 6));
        return out;
    }
    mvmplus::Atom str(const std::string& value) { return stringAtom(value.c_str()); }
    // The course's action handler, reading its media from the remote course folder (or not).
    mvmplus::Atom handlerObject(bool remote = true, double volume = 80)
    {
        set(handler, "UseRemote", mvmplus::booleanAtom(remote));
        set(handler, "Volume", num(volume));
        set(handler, "ContentFolder", stringAtom("memory://course/"));
        return handler;
    }

    SinkSoundOutput output;
    std::vector<std::string> served;
};

} // namespace tapestry::test
