#include "runtime/movie/SObjectAuxiliaryData.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayNodeLinks.h"
#include "runtime/movie/NodeDrawing.h"
#include "runtime/movie/StaticText.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/text/NodeTextField.h"

#include <new>

namespace tapestry {

SObjectAuxiliaryData* SObjectAuxiliaryData::create(tbgc::GC* gc)
{
    return new (gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) SObjectAuxiliaryData();
}

SObjectAuxiliaryData::SObjectAuxiliaryData() = default;

bool SObjectAuxiliaryData::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(maskPartner.get());
    gc->markObject(dropTarget.get());
    gc->markObject(placeReference.get());
    gc->markObject(cachedFirstChild.get());
    return false;
}

SObjectAuxiliaryData::~SObjectAuxiliaryData()
{
    if (textRenderSettings)
        textRenderSettings->release();
    BitmapBits::discard(bitmap);
    if (dropTargetPath)
        tbgc::sysFree(dropTargetPath);
    delete cacheAsBitmapMatrix;
    delete filters;
    delete textSelection;
    delete perspectiveProjection;
    // A node swept by the collector leaves its surface here: the record is the last holder.
    releaseSurface(filterSurface);
    delete drawing;
    if (ownsRichEdit && richEdit)
        richEdit->clearOwner();
    if (ownsVideoStream && videoStream) {
        // When the collector destroys every object the player may be gone already: the decoder
        // must not report to it on its way out.
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        if (gc && gc->isDestroyingAllObjects())
            videoStream->forgetOwner();
        videoStream->releaseByOwner();
    }
}

const SObjectAuxiliaryData& SObjectAuxiliaryData::sharedDefault()
{
    // Built once outside the collector's heap and never destroyed: it is only read, and it holds no
    // collected pointers.
    alignas(SObjectAuxiliaryData) static unsigned char storage[sizeof(SObjectAuxiliaryData)];
    static const SObjectAuxiliaryData* record = ::new (storage) SObjectAuxiliaryData();
    return *record;
}

} // namespace tapestry
