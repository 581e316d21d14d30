// A page of the wizard: a child widget of the main dialog, filling its client area, made by
// Create and destroyed with the page object. Pages post what they do to the main dialog's
// message window (ImportIds.h).
#pragma once

#include <string>

#include "platform/loop/loop.h"

typedef struct _GtkWidget GtkWidget;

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
    void Post(uint32_t msg, uintptr_t wparam = 0) const;
    loop::WindowId main() const { return main_; }

private:
    GtkWidget* widget_ = nullptr;
    loop::WindowId main_;
};

// The widget named by control id inside root ("1001" ...), or nullptr.
GtkWidget* FindControl(GtkWidget* root, int id);
// Names the widget by its control id and answers it.
GtkWidget* NameControl(GtkWidget* widget, int id);

}  // namespace vlnimport
