// The station search dialogs of the door-to-door pages: the progress dialog shown while a station
// search runs, and the selection dialog that lists the stations found (the map shows the station
// selected at once, a double-click or "設定" chooses it). Both are script objects the pages drive
// through the module object's StationSearchUI.
//
// The pages call Show and go on (they start the search after showing the progress dialog), so
// Show only records what to show and runs the dialog through the UI service from the GUI loop
// right after (dialog ids "station-progress" and "station-select"); Hide ends the run, or drops
// it when it has not started. Without a display the headless backend answers each run by id:
//   progress: IDCANCEL (also the answer when none is queued) is the Cancel button, so OnCancel is
//             called; any other answer is a dialog left open until Hide.
//   select:   kStationRowBase + i chooses the i-th station (selected first, so SetActiveSpot
//             runs, then OnOK with its item); IDCANCEL calls OnCancel; anything else closes it
//             without a choice.
// The decisions lie in CStationSelectModel, which the tests drive directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Dispatch.h"
#include "platform/com/com.h"

typedef struct _GtkWidget GtkWidget;

namespace vlncomproute {

inline constexpr char kStationProgressDialogId[] = "station-progress";
inline constexpr char kStationSelectDialogId[] = "station-select";
// The response of the selection dialog that chose row i is kStationRowBase + i.
inline constexpr int kStationRowBase = 100;

// "出発地周辺検索", "目的地駅検索", ...
std::u16string StationProgressCaption(bool goal, bool keyword);
// "出発地の最寄駅を周辺検索中です。", ...
std::u16string StationProgressMessage(bool goal, bool keyword);
// "出発地の最寄駅一覧", "目的地の候補駅一覧", ...
std::u16string StationSelectCaption(bool goal, bool keyword);

// The selection dialog's list: one row per station of a result, in its order.
class CStationSelectModel {
public:
    // Reads Count and every Item's Name, Longitude, Latitude and Distance; false (and an empty
    // list) when the result is not a readable container.
    bool Load(IDispatch* result);
    void Clear();

    // "name", or "name ( 420 m )" when the station has a Distance.
    const std::vector<std::u16string>& Rows() const { return rows_; }
    // The choice is offered only once a row is selected.
    bool CanChoose() const { return selected_ >= 0; }
    int Selected() const { return selected_; }
    // Selects row i and shows the station on the map (frame.SetActiveSpot("", longitude,
    // latitude, name)); false for a row that is not listed.
    bool Select(int i, IDispatch* frame);
    // The selected station's item, or null.
    IDispatch* SelectedItem() const;

private:
    struct Station {
        com::DispPtr item;
        std::u16string name;
        int32_t longitude = 0;
        int32_t latitude = 0;
    };
    std::vector<Station> stations_;
    std::vector<std::u16string> rows_;
    int selected_ = -1;
};

// Shared by both dialogs: the frame, the pending or running dialog, the window lock.
class CStationDlgBase {
public:
    struct Run;

    void SetFrame(IDispatch* frame) { frame_ = frame; }
    // True from Show until Hide (or the run's end).
    bool IsShown() const { return run_ != nullptr; }
    // Ends the dialog: the run ends (or does not start), the windows are unlocked.
    void Close();
    void Hide() { Close(); }
    // The Cancel button: OnCancel() when set.
    void PressCancel();

protected:
    CStationDlgBase() = default;
    // Hide and OnCancel of the script objects.
    HRESULT HideFromScript();
    HRESULT PutCancelFunction(DISPPARAMS* p);
    ~CStationDlgBase();
    // The dialog's script object.
    virtual IDispatch* Script() = 0;
    // Schedules a run of the dialog with id; the script object is held until the run is over.
    void Schedule(const char* id);
    // The run itself (GUI loop): builds the GTK dialog when a display shows it, answers the
    // run's result.
    virtual GtkWidget* Build(Run* run) = 0;
    virtual void Finish(Run* run, int result) = 0;

    com::DispPtr frame_;
    com::DispPtr onCancel_;
    std::shared_ptr<Run> run_;

private:
    static int StartRun(void* data);
};

// Script names: Show 1000, Hide 1001, OnCancel 1002 (put).
class CProgressDlg : public core::IDispatchNoTIImpl<CProgressDlg>, public CStationDlgBase {
public:
    static com::Ptr<CProgressDlg> Make();
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CProgressDlg>* GetDispatchEntries();

    // An open dialog is hidden first.
    // Its Cancel leaves it open until Hide.
    void Show(bool goal, bool keyword);
    const std::u16string& Caption() const { return caption_; }
    const std::u16string& Message() const { return message_; }

    HRESULT ScriptShow(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptHide(DISPPARAMS*, VARIANT*) { return HideFromScript(); }
    HRESULT PutOnCancel(DISPPARAMS* p, VARIANT*) { return PutCancelFunction(p); }

protected:
    CProgressDlg() = default;
    template <class, class>
    friend class com::Object;
    IDispatch* Script() override { return this; }
    GtkWidget* Build(Run* run) override;
    void Finish(Run* run, int result) override;

private:
    std::u16string caption_;
    std::u16string message_;
};

// Script names: Show 1000, Hide 1001, OnOK 1002 (put), OnCancel 1003 (put).
class CSelectDlg : public core::IDispatchNoTIImpl<CSelectDlg>, public CStationDlgBase {
public:
    static com::Ptr<CSelectDlg> Make();
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CSelectDlg>* GetDispatchEntries();

    // An open dialog is hidden first. left and top: the page's screen position (the dialog's
    // corner goes to left + 12, top + 112). False when the result cannot be read (nothing shown).
    bool Show(bool goal, bool keyword, IDispatch* result, int32_t left, int32_t top);
    const std::u16string& Caption() const { return caption_; }
    CStationSelectModel& Model() { return model_; }
    // The list's selection: the map shows the station.
    bool SelectRow(int i);
    // A double-click or "設定": OnOK(the selected item), when one is selected.
    void Choose();

    HRESULT ScriptShow(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptHide(DISPPARAMS*, VARIANT*) { return HideFromScript(); }
    HRESULT PutOnCancel(DISPPARAMS* p, VARIANT*) { return PutCancelFunction(p); }
    HRESULT PutOnOK(DISPPARAMS* p, VARIANT* r);

protected:
    CSelectDlg() = default;
    template <class, class>
    friend class com::Object;
    IDispatch* Script() override { return this; }
    GtkWidget* Build(Run* run) override;
    void Finish(Run* run, int result) override;

private:
    std::u16string caption_;
    CStationSelectModel model_;
    int32_t left_ = 0;
    int32_t top_ = 0;
    com::DispPtr onOK_;
};

// StationSearchUI: script names ProgressDlg 1000 and SelectDlg 1001 (read-only).
class CStationSearchUI : public core::IDispatchNoTIImpl<CStationSearchUI> {
public:
    static com::Ptr<CStationSearchUI> Make(IDispatch* frame);
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CStationSearchUI>* GetDispatchEntries();

    CProgressDlg* Progress() const { return progress_.Get(); }
    CSelectDlg* Select() const { return select_.Get(); }
    // Hides both dialogs.
    void HideAll();

    HRESULT GetProgressDlg(DISPPARAMS* p, VARIANT* r);
    HRESULT GetSelectDlg(DISPPARAMS* p, VARIANT* r);

protected:
    CStationSearchUI() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<CProgressDlg> progress_;
    com::Ptr<CSelectDlg> select_;
};

}  // namespace vlncomproute
