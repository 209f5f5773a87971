#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/render/raster/SRECT.h"

#include <memory>

namespace tapestry {

class BitmapDataHost;
class BitmapDataSurface;
class CorePlayer;
class PixelStore;
class PlayerToplevel;

// The class object of lumen.display::BitmapData.
class BitmapDataClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native part of a lumen.display::BitmapData: the surface whose pixels it shows (a counted
// reference; several BitmapData objects and display nodes may share one). Scripts see straight
// ARGB, the surface stores premultiplied pixels. The surface's host, the player's, is kept while
// the surface is: a surface may outlive its player. While the player's telemetry streams to a peer,
// the object made by the constructor has an id the peer knows it by.
class BitmapDataObject final : public EventDispatcherObject {
public:
    // A span of the object's work, from construction to the end of the scope, reported with a
    // rectangle of the bitmap and the object's telemetry id; nothing unless the player's telemetry
    // streams when it begins.
    class RegionSpan {
    public:
        RegionSpan(BitmapDataObject* object, const char* label, const SRECT& rect);
        ~RegionSpan();
        RegionSpan(const RegionSpan&) = delete;
        RegionSpan& operator=(const RegionSpan&) = delete;

    private:
        TelemetrySink* m_sink;
        const char* m_label;
        uint64_t m_start = 0;
        TelemetryBitmapRegion m_region;
    };

    BitmapDataObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~BitmapDataObject() override;
    // The memory samplers' view: the object's own size with its surface's accounted pixel bytes,
    // and the surface as a block the object owns (reported before the dynamic table).
    uint64_t bytesUsed() const override;
    void visitDynamicTable(mvmplus::DynamicTableVisitor* visitor) override;

    static BitmapDataObject* fromAtom(mvmplus::Atom atom);
    // A new BitmapData holding a counted reference to an existing surface, made by the class's
    // instance creator without running its constructor (natives that hand a surface to scripts).
    static BitmapDataObject* wrapSurface(PlayerToplevel* toplevel, BitmapDataSurface* surface);
    // A surface of the player's bitmap host, which it keeps alive: empty (no pixels) without a
    // source, else showing the library bitmap until its first write. The caller holds one count;
    // null without a player or memory.
    static BitmapDataSurface* newPlayerSurface(CorePlayer* player, PixelStore* source);

    BitmapDataSurface* surface() const { return m_surface; }
    // The host of the object's player (made on first use); null without a player.
    BitmapDataHost* host();
    // What keeps the host alive (set once host() has been made): a holder of the surface beside
    // this object keeps it while it holds the surface.
    const std::shared_ptr<void>& hostKeeper() const { return m_hostKeeper; }
    // Holds the surface in place of the present one (which is let go and re-accounted), marked
    // attached and accounted to the collector.
    void attachSurface(BitmapDataSurface* surface);
    // ArgumentError 2015 unless there is a surface with a pending library bitmap or pixels; with
    // realize, a pending bitmap is copied into pixels first and pixels are required.
    void checkValid(bool realize);
    // {0, width, 0, height}.
    SRECT bounds() const;

    // The player's telemetry sink while it streams to a peer, else null.
    TelemetrySink* streamingTelemetry();
    // The sink that the bitmap's reports go to: the streaming sink, unless the player's telemetry
    // front has not started display-object capture.
    TelemetrySink* activeTelemetry();
    // 0 unless the constructor ran while the player's telemetry streamed.
    uint32_t telemetryId() const { return m_telemetryId; }
    // The constructor's end while the sink streams: the object takes the next bitmap id (from the
    // player's telemetry front) and, while display objects are captured, its bounds go with it as
    // the value ".player.bitmapdata".
    void reportCreation(TelemetrySink* sink);

private:
    BitmapDataSurface* m_surface = nullptr;
    uint32_t m_telemetryId = 0;
    std::shared_ptr<void> m_hostKeeper;
};

} // namespace tapestry
