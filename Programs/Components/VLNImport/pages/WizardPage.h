// A page of the wizard: a child widget of the main dialog, filling its client area, made by
// Create and destroyed with the page object. Pages post what they do to the main dialog's
// message window (ImportIds.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/loop/loop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GClosure GClosure;

namespace vlnimport {

class CWizardPage {
public:
    CWizardPage() = default;
    virtual ~CWizardPage();  // destroys the widget, taking it from its parent first
    CWizardPage(const CWizardPage&) = delete;
    CWizardPage& operator=(const CWizardPage&) = delete;

    // Makes the page's widget (hidden) inside parent, a GtkContainer; the page posts to main.
    GtkWidget* Create(GtkWidget* parent, loop::WindowId main);
    GtkWidget* widget() const { return widget_; }
    void Show();
    void Hide();
    // Takes the widget from its parent and destroys it; nothing when there is none.
    void DestroyWidget();

protected:
    // Builds the page's content into page (a vertical GtkBox) and sets its first state.
    virtual void Build(GtkWidget* page) = 0;
    // Called each time the page is shown, after its widget became visible.
    virtual void OnShow() {}
    void Post(uint32_t msg, uintptr_t wparam = 0) const;
    // The wizard's buttons at the bottom of page: "戻る" (onBack, or posting the previous page
    // when empty), the forward button nextId (disabled at first) and "キャンセル" (posting the
    // cancel command). Answers the forward button.
    GtkWidget* AddWizardButtons(GtkWidget* page, const char* next, std::function<void()> onNext,
                                std::function<void()> onBack = {}, int nextId = 1001);
    loop::WindowId main() const { return main_; }

private:
    GtkWidget* widget_ = nullptr;
    loop::WindowId main_;
};

// The widget named by control id inside root ("1001" ...), or nullptr.
GtkWidget* FindControl(GtkWidget* root, int id);
// Names the widget by its control id and answers it.
GtkWidget* NameControl(GtkWidget* widget, int id);

// What the pages are made of.
using PageClick = std::function<void()>;
// A left-aligned, wrapping label named id, packed at the top of box.
GtkWidget* PageLabel(GtkWidget* box, int id, std::u16string_view text);
void SetControlText(GtkWidget* root, int id, std::u16string_view text);
void EnableControl(GtkWidget* root, int id, bool on);
// The top-level window holding widget, or nullptr.
GtkWindow* OwnerOf(GtkWidget* widget);
// A button named id with a mnemonic label, packed at the end of box (or its start).
GtkWidget* PageButton(GtkWidget* box, int id, const char* text, PageClick click,
                      bool pack_end = true);
// The row of buttons at the bottom of a page.
GtkWidget* ButtonRow(GtkWidget* page);
// child in a scrolled window with a frame.
GtkWidget* Scrolled(GtkWidget* child);
// Frees a PageClick given to a signal as its data.
void FreePageClick(void* data, GClosure* closure);

}  // namespace vlnimport
