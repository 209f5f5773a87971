// The scripted members of Context3D: binding a texture of any class to a sampler and choosing a
// render target, each through the native of the texture's class.

#include "generated/api/ApiLibrary/Context3D.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/TextureVideo3DObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::api::compiled {

// The library's binding of a texture of any class to a sampler: the native of its class; a texture
// of no class of these (a plain TextureBase) is ignored.
void Context3D_setTextureAt(
    tapestry::Context3DObject* self, int32_t sampler, tapestry::TextureBase3DObject* texture, MethodEnv*)
{
    if (!texture)
        native::Context3D_setTextureInternal(self, sampler, nullptr);
    else if (auto* plain = dynamic_cast<tapestry::Texture3DObject*>(texture))
        native::Context3D_setTextureInternal(self, sampler, plain);
    else if (auto* cube = dynamic_cast<tapestry::TextureCube3DObject*>(texture))
        native::Context3D_setCubeTextureInternal(self, sampler, cube);
    else if (auto* rectangle = dynamic_cast<tapestry::TextureRectangle3DObject*>(texture))
        native::Context3D_setRectangleTextureInternal(self, sampler, rectangle);
    else if (auto* video = dynamic_cast<tapestry::TextureVideo3DObject*>(texture))
        native::Context3D_setVideoTextureInternal(self, sampler, video);
}

// The library's render target: the kind of the texture (1 plain, 2 cube, 3 rectangle, 0 none: the
// back buffer); a video texture cannot be a target.
void Context3D_setRenderToTexture(tapestry::Context3DObject* self, tapestry::TextureBase3DObject* texture,
    bool enableDepthAndStencil, int32_t antiAlias, int32_t surfaceSelector, int32_t colorOutputIndex, MethodEnv*)
{
    int32_t kind = 0;
    if (dynamic_cast<tapestry::Texture3DObject*>(texture))
        kind = 1;
    else if (dynamic_cast<tapestry::TextureCube3DObject*>(texture))
        kind = 2;
    else if (dynamic_cast<tapestry::TextureRectangle3DObject*>(texture))
        kind = 3;
    else if (texture) {
        tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
        mvmplus::ClassClosure* cls = top->builtinClass(mvmplus::kClassArgumentError);
        Atom argv[3] = { cls->toAtom(),
            mvmplus::stringAtom(self->core()->newStringUTF8("texture argument not derived from TextureBase (can be "
                                                            "Texture, CubeTexture, or if supported, RectangleTexture)",
                -1)),
            mvmplus::intAtom(self->core(), 0) };
        self->core()->throwAtom(cls->construct(2, argv));
    }
    native::Context3D_setRenderToTextureInternal(
        self, texture, kind, enableDepthAndStencil, antiAlias, surfaceSelector, colorOutputIndex);
}
} // namespace mvmplus::api::compiled
