// The notice shown while updates install: a borderless box with one line of text, centred on
// the screen, painted once and not pumped while the installation runs.
#pragma once

#include <memory>

namespace vlnet {

class CInstallDlg {
public:
    CInstallDlg();
    ~CInstallDlg();  // Destroy
    CInstallDlg(const CInstallDlg&) = delete;
    CInstallDlg& operator=(const CInstallDlg&) = delete;

    // Creates, shows and paints the notice; false when there is no display to show it on.
    bool Create();
    void Destroy();
    bool Shown() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vlnet
