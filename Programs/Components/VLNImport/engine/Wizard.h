// The wizard's controller: one engine per function type (from the engine table), the 52-slot
// page table in which each function owns a fixed run of slots, and the moves between pages.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/EngineBase.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnimport {

// The engine table: a factory per function type. The format engines add theirs; a type without
// one cannot be opened.
using EngineFactory = std::function<std::unique_ptr<IWizardFunction>()>;
void SetEngineFactory(int type, EngineFactory factory);
EngineFactory GetEngineFactory(int type);

// The first slot and the number of slots of each function type.
struct SlotRun {
    int first;
    int count;
};
SlotRun SlotsOf(int type);
inline constexpr int kSlotCount = 52;

class CWizard {
public:
    // Creates one engine of each type the table has.
    CWizard();
    ~CWizard();  // every running conversion is cancelled and waited for
    CWizard(const CWizard&) = delete;
    CWizard& operator=(const CWizard&) = delete;

    // Opens the function: its engine makes its pages, whose widgets go into parent, in slot
    // order. False (nothing changes) for a type without an engine or without pages.
    bool OpenFunction(int type, GtkWidget* parent, loop::WindowId main);
    void NextPage();
    // 1 while a page of the function is shown again; 0 when the user went back past its first
    // page (the function's pages are closed).
    int PreviousPage();
    void ClosePages();
    void CloseFunction();
    bool IsBusy();
    void CancelRunning();
    // The page shown, or nullptr.
    CWizardPage* CurrentPage() const;
    int currentType() const { return type_; }
    int shownIndex() const { return shown_; }
    int baseIndex() const { return base_; }
    IWizardFunction* engine(int type) const;

private:
    std::array<std::unique_ptr<IWizardFunction>, kFunctionCount> engines_;
    std::array<CWizardPage*, kSlotCount + 1> slots_{};  // 1 to 52
    int type_ = -1;
    int shown_ = 0;
    int base_ = 0;
};

}  // namespace vlnimport
