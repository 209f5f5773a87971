#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class MenuObject;
class MenuItemObject;
class PlatformMenuItemBase;

// The platform's object behind a native menu, through which a desktop system would build and show
// it. This platform shows no native menu: every menu operation answers nothing (0), and the last
// hands its argument back.
class PlatformMenu : public tbgc::RCObject {
public:
    explicit PlatformMenu(CorePlayer* player);
    ~PlatformMenu() override;

    MenuObject* scriptMenu() const { return m_scriptMenu.get(); }
    void setScriptMenu(MenuObject* menu) { m_scriptMenu = menu; }
    CorePlayer* player() const { return m_player; }

    virtual int32_t insertItem(PlatformMenuItemBase* /*item*/, int32_t /*index*/) { return 0; }
    virtual int32_t removeItem(PlatformMenuItemBase* /*item*/) { return 0; }
    virtual int32_t numItems() const { return 0; }
    virtual int32_t itemIndex(PlatformMenuItemBase* /*item*/) const { return 0; }
    virtual int32_t display(double /*stageX*/, double /*stageY*/) { return 0; }
    virtual intptr_t retarget(intptr_t target) { return target; }

private:
    tbgc::GCMember<MenuObject> m_scriptMenu;
    CorePlayer* m_player;
};

// The link from a platform item back to its script item: a select chosen on the platform runs the
// script item's select.
class MenuItemCallback : public tbgc::RCObject {
public:
    explicit MenuItemCallback(CorePlayer* player);
    ~MenuItemCallback() override;

    // With userAction 1 the player's user-action flag is set while the script item's select runs,
    // and clear afterwards. The select's answer (true when a listener prevented its default), 0
    // without a script core or item.
    virtual int32_t select(int32_t userAction);
    virtual intptr_t retarget(intptr_t target) { return target; }
    MenuItemObject* scriptItem() const { return m_scriptItem.get(); }
    void setScriptItem(MenuItemObject* item) { m_scriptItem = item; }

private:
    CorePlayer* m_player;
    tbgc::GCMember<MenuItemObject> m_scriptItem;
};

// The base of the platform items: its callback and the submenu's platform object.
class PlatformMenuItemBase : public tbgc::RCObject {
public:
    PlatformMenuItemBase(MenuItemCallback* callback, bool isSeparator);
    ~PlatformMenuItemBase() override;

    MenuItemCallback* callback() const { return m_callback.get(); }
    PlatformMenu* submenu() const { return m_submenu.get(); }
    void setSubmenu(PlatformMenu* submenu) { m_submenu = submenu; }
    bool isSeparator() const { return m_separator != 0; }

    // This platform's items answer with constants.
    virtual int32_t setLabel(const char* /*label*/) { return 0; }
    virtual int32_t setEnabled(bool /*enabled*/) { return 0; }
    virtual int32_t setChecked(bool /*checked*/) { return 0; }
    virtual int32_t setKeyEquivalent(const char* /*key*/, uint32_t /*modifiers*/) { return 0; }

private:
    uintptr_t m_separator;
    uintptr_t m_reserved = 0;
    tbgc::GCMember<MenuItemCallback> m_callback;
    tbgc::GCMember<PlatformMenu> m_submenu;
};

// The platform object the native menu natives give each menu here: everything it is asked does
// nothing and answers a fixed value, so menus are built and changed in script without effect.
class NativeMenuPlatformStub final : public PlatformMenu {
public:
    // Made in the player's collector.
    static NativeMenuPlatformStub* create(CorePlayer* player, PlatformMenu* record, uint8_t flag);
    ~NativeMenuPlatformStub() override;

    PlatformMenu* record() const { return m_record.get(); }
    uint8_t flag() const { return m_flag; }

    int32_t itemCount() const { return 0; }
    int32_t selectedIndex() const { return 0; }
    bool canAddItems() const { return true; }
    void addItem(PlatformMenuItemBase*) { }
    bool canRemoveItems() const { return true; }
    void removeItemAt(int32_t) { }
    void itemData(int32_t, intptr_t& out) const { out = 0; }
    void setItemLabel(int32_t, const char*) { }
    int32_t isItemEnabled(int32_t) const { return 0; }
    void setItemEnabled(int32_t, bool) { }
    int32_t isItemChecked(int32_t) const { return 0; }
    void setItemChecked(int32_t, bool) { }
    int32_t keyEquivalent(int32_t) const { return 0; }
    void setKeyEquivalent(int32_t, const char*) { }
    int32_t mnemonicIndex(int32_t) const { return 0; }
    void setMnemonicIndex(int32_t, int32_t) { }
    int32_t display(double, double) override { return 0; }
    int32_t isShowing() const { return 0; }
    void hide() { }
    bool isStub() const { return true; }

private:
    NativeMenuPlatformStub(CorePlayer* player, PlatformMenu* record, uint8_t flag);

    tbgc::GCMember<PlatformMenu> m_record;
    uint8_t m_flag;
    tbgc::GCMember<PlatformMenu> m_spare;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::unique_ptr<uint8_t[]> m_auxiliary;
};

} // namespace tapestry
