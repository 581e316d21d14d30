/*
 * Steps the user through the pages of one function at a time. Engines come from a mutex-guarded
 * factory table that the constructor reads once, so factories have to be registered before a
 * CWizard is built. OpenFunction puts the engine's pages into the function's slot run but shows
 * none; NextPage and PreviousPage then move shown_ between base_, just before the first page, and
 * the run's last slot. slots_ only borrows the pages from the engine.
 */
#include "Programs/Components/VLNImport/engine/Wizard.h"

#include <mutex>

#include "Programs/Components/VLNImport/pages/WizardPage.h"

namespace vlnimport {

namespace {

// Indexed by function type. The runs cover slots 1 to 52 without overlap but not in order: type 8
// has 50 to 52, and type 9 goes on at 23 after type 7's 20 to 22.
constexpr SlotRun kSlots[kFunctionCount] = {
    {1, 4},  {5, 2},  {7, 1},  {8, 3},  {11, 3}, {14, 3}, {17, 3}, {20, 3}, {50, 3}, {23, 2},
    {25, 2}, {27, 3}, {30, 3}, {33, 3}, {36, 3}, {39, 3}, {42, 3}, {45, 2}, {47, 3},
};

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

std::array<EngineFactory, kFunctionCount>& Table() {
    static std::array<EngineFactory, kFunctionCount> table;
    return table;
}

bool ValidType(int type) { return type >= 0 && type < kFunctionCount; }

}  // namespace

void SetEngineFactory(int type, EngineFactory factory) {
    if (!ValidType(type)) return;
    std::lock_guard<std::mutex> lock(TableMutex());
    Table()[type] = std::move(factory);
}

EngineFactory GetEngineFactory(int type) {
    if (!ValidType(type)) return {};
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table()[type];
}

SlotRun SlotsOf(int type) { return ValidType(type) ? kSlots[type] : SlotRun{0, 0}; }

CWizard::CWizard() {
    for (int type = 0; type < kFunctionCount; ++type) {
        // The factory is a copy and runs after the table's lock is released.
        if (EngineFactory factory = GetEngineFactory(type)) engines_[type] = factory();
    }
}

CWizard::~CWizard() {
    CloseFunction();
    for (auto& engine : engines_) {
        if (engine) engine->Shutdown();
    }
}

IWizardFunction* CWizard::engine(int type) const {
    return ValidType(type) ? engines_[type].get() : nullptr;
}

bool CWizard::OpenFunction(int type, GtkWidget* parent, loop::WindowId main) {
    IWizardFunction* function = engine(type);
    if (!function) return false;
    // type_ still names the earlier function here, so that one's engine is told to close its
    // pages.
    CloseFunction();
    function->OpenPages();
    std::vector<CWizardPage*> pages = function->PageList();
    const SlotRun run = SlotsOf(type);
    if (pages.empty()) {
        function->ClosePages();
        return false;
    }
    type_ = type;
    for (size_t i = 0; i < pages.size() && static_cast<int>(i) < run.count; ++i) {
        pages[i]->Create(parent, main);
        slots_[run.first + i] = pages[i];
    }
    // For type 3, whose run is {8, 3}, base_ is 7 and the first NextPage shows slot 8.
    base_ = run.first - 1;
    shown_ = base_;
    return true;
}

void CWizard::NextPage() {
    const SlotRun run = SlotsOf(type_);
    if (shown_ + 1 > base_ + run.count || !slots_[shown_ + 1]) return;
    if (shown_ > base_ && slots_[shown_]) slots_[shown_]->Hide();
    ++shown_;
    slots_[shown_]->Show();
}

int CWizard::PreviousPage() {
    --shown_;
    if (shown_ <= base_) {
        ClosePages();
        shown_ = base_;
        return 0;
    }
    if (slots_[shown_ + 1]) slots_[shown_ + 1]->Hide();
    if (slots_[shown_]) slots_[shown_]->Show();
    return 1;
}

void CWizard::ClosePages() {
    // Widgets go while the page objects still exist; the engine's ClosePages below may release
    // those.
    for (CWizardPage*& slot : slots_) {
        if (slot) slot->DestroyWidget();
        slot = nullptr;
    }
    if (IWizardFunction* function = engine(type_)) function->ClosePages();
}

void CWizard::CloseFunction() {
    ClosePages();
    shown_ = 0;
    base_ = 0;
}

bool CWizard::IsBusy() {
    IWizardFunction* function = engine(type_);
    return function && shown_ > 0 && function->IsBusy();
}

void CWizard::CancelRunning() {
    if (IWizardFunction* function = engine(type_)) function->CancelRunning();
}

CWizardPage* CWizard::CurrentPage() const {
    return shown_ > 0 && shown_ <= kSlotCount ? slots_[shown_] : nullptr;
}

}  // namespace vlnimport
