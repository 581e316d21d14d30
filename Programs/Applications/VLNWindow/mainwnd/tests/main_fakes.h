// Fakes of the main window's native children for its tests: panes, map windows and the
// overview window that record what the main window asks of them. The frame is the module's
// test frame (tests/support/WindowFrame.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"

namespace mainwnd_test {

// What the fakes recorded, shared with the test after the main window took the objects.
struct Record {
    std::vector<vlnwindow::Rect> moves;
    std::vector<std::string> pageCalls;
    std::vector<std::u16string> navigations;
    vlnwindow::Rect created;
    bool external = false, frame = false, windowObject = false, destroyed = false;
};

class FakePane : public vlnwindow::IMainPane {
public:
    explicit FakePane(Record* record) : r_(record) {}
    ~FakePane() override { Destroy(); }
    bool Create(GtkWidget* parent, const vlnwindow::Rect& rect) override;
    void Move(const vlnwindow::Rect& rect) override;
    void Destroy() override;
    void SetExternal(IDispatch* external) override { r_->external = external != nullptr; }
    void ReleaseExternal() override { r_->external = false; }
    bool ConnectFrame(IDispatch* frame) override { return r_->frame = frame != nullptr; }
    bool DisconnectFrame() override {
        r_->frame = false;
        return true;
    }
    bool Navigate(const std::u16string& url) override {
        r_->navigations.push_back(url);
        return true;
    }
    HRESULT CallPage(const char16_t* name, const VARIANT*, int, VARIANT*) override;
    GtkWidget* widget = nullptr;

private:
    Record* r_;
};

class FakeMap : public vlnwindow::IMainMapWindow {
public:
    explicit FakeMap(Record* record) : r_(record) {}
    ~FakeMap() override { Destroy(); }
    bool Create(GtkWidget* parent, const vlnwindow::Rect& rect) override;
    void Move(const vlnwindow::Rect& rect) override;
    void Destroy() override;
    void SetWindowObject(IDispatch* windowObject) override { r_->windowObject = windowObject != nullptr; }
    bool ConnectFrame(IDispatch* frame) override { return r_->frame = frame != nullptr; }
    bool DisconnectFrame() override {
        r_->frame = false;
        return true;
    }
    void SetOwner(loop::WindowId owner) override { owner_ = owner; }
    int32_t Longitude() const override { return 503 * 3600 * 256 / 4; }
    int32_t Latitude() const override { return 128 * 3600 * 256 / 4; }
    int32_t RealScale() const override { return realScale; }
    int32_t ClientWidth() const override { return width_; }
    bool HasFocus() const override { return focused; }
    void Focus() override { focused = true; }
    // Posts the "drawn" message to the owner, as a real map window does after drawing.
    void Drawn();

    int32_t realScale = 6250;
    bool focused = false;
    bool postAfterMove = false;

private:
    Record* r_;
    GtkWidget* widget_ = nullptr;
    loop::WindowId owner_;
    int32_t width_ = 0;
};

class FakeSubMap : public vlnwindow::IMainSubMapWindow {
public:
    explicit FakeSubMap(Record* record) : r_(record) {}
    ~FakeSubMap() override { Destroy(); }
    void SetWindowObject(IDispatch* windowObject) override { r_->windowObject = windowObject != nullptr; }
    bool ConnectFrame(IDispatch* frame) override { return r_->frame = frame != nullptr; }
    bool DisconnectFrame() override {
        r_->frame = false;
        return true;
    }
    bool Create(GtkWindow* owner, const vlnwindow::Rect& rect) override;
    void ShowNormal(bool show) override;
    bool IsVisible() const override { return visible_; }
    int32_t RealScale() const override { return 100000; }
    void Destroy() override;

private:
    Record* r_;
    GtkWidget* window_ = nullptr;
    bool visible_ = false;
};

// The records of one main window's children.
struct Children {
    Record menu, plugin, status, map, subMap;
    FakeMap* mapWindow = nullptr;  // owned by the main window
    vlnwindow::MainWindowParts Parts();
    std::vector<std::string> urls;  // addresses given to the browser
};

}  // namespace mainwnd_test
