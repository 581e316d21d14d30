// The search pages over the page test host (platform/web/testing/PageHost.h) with what they
// find behind window.external: the recording frame (core/testing/RecordingFrame.h) with the
// plug-in manager, the connection object and the map centre the pages ask of it, and a test
// window object; every call the page makes on them is logged in order.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/testing/RecordingFrame.h"
#include "platform/web/testing/PageHost.h"

namespace search_pages {

// Position of the map centre the test frame's Global answers.
inline constexpr int32_t kCentreLongitude = 128747520;
inline constexpr int32_t kCentreLatitude = 32882688;

class SearchPageHost : public web::testing::PageHost {
protected:
    void SetUp() override;

    // The plug-in object GetPlugin("Search") answers.
    virtual IDispatch* SearchObject() = 0;

    // Shows the page the address names in the test's view (300 x 500, no page cache, as the
    // window module sets up the plug-in pane); waits until the page has reported its load to
    // the window object and every load has finished.
    void ShowPage(const std::string& url);
    // Leaves the job the menu's simple search hands over with Frame.ExecPlugin("Search", item)
    // in the plug-in's work item: a keyword search of that kind and text.
    void HandOverKeywordJob(int32_t kind, std::u16string_view text);
    // The page's message text and the names of its result list, joined with "|".
    std::string Message() { return Run("document.getElementById('Message').innerText"); }
    std::string ResultNames() {
        return Run("Array.prototype.map.call(document.querySelectorAll('#ResultList li a'),"
                   " function (a) { return a.textContent; }).join('|')");
    }
    bool Busy() { return Run("document.getElementById('Busy').className") == "shown"; }

    std::unique_ptr<vln::testing::RecordingFrame> frame_;  // its log is log_
    com::Ptr<vln::testing::CScriptObject> net_, plugins_, window_;
    com::DispPtr work_;  // the plug-in's work item
    com::DispPtr external_;
};

}  // namespace search_pages
