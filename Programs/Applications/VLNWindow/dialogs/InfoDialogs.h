// Two modal dialogs of the window shell: the logo information dialog, which shows the logo
// marks the map returned for a point one at a time, and the version dialog with the product's
// name, version and copyright and every installed module. Both run through the UI service
// (platform/ui), so tests answer them by name; what they show is kept in plain members that
// the GTK widgets only mirror.
//
// GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/ui/msgbox.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnwindow {

// Dialog names for the UI service.
inline constexpr char kLogoInfoDialog[] = "logo-info";
inline constexpr char kVersionInfoDialog[] = "version-info";

// One logo's information: CP932 texts cut to the record's fixed field sizes (terminating zero
// included) without splitting a double-byte character.
struct LogoRecord {
    static constexpr size_t kNameSize = 256, kAddressSize = 256, kCommentSize = 10240,
                            kTelSize = 256, kGenreSize = 256, kProviderSize = 256;
    std::string name;
    std::string address;
    std::string comment;  // line feeds as CR LF
    std::string tel;
    std::string genre;
    std::string provider;
    int32_t image = 0;  // the logo bitmap's handle; 0 for none
};

// The pixels of a logo bitmap, 0xRRGGBB each, row by row from the top.
struct LogoPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
};
// RGB(1, 1, 1) is transparent in logo pictures.
inline constexpr uint32_t kLogoTransparent = 0x010101;
// The picture frame: 97 x 13 dialog units.
inline constexpr int kLogoFrameWidth = 146;
inline constexpr int kLogoFrameHeight = 21;

// Where a bitmap goes in the picture frame: its size clipped to the frame's, moved down to the
// middle when it is lower than the frame.
struct LogoPlacement {
    int x = 0, y = 0, width = 0, height = 0;
};
LogoPlacement PlaceLogo(int bitmapWidth, int bitmapHeight, int frameWidth, int frameHeight);
// Copies every pixel of the bitmap that is not transparent over dest (0xRRGGBB pixels of the
// frame, stride in pixels), at the placement.
void BlendLogo(const LogoPixels& bitmap, const LogoPlacement& at, uint32_t* dest, int stride);

// The pixels of a bitmap handle of the process-wide bitmap table, where the map module keeps
// its logo pictures; false for a handle that names none.
bool LogoPixelsOfBitmapHandle(int32_t handle, LogoPixels* out);

// A record from one logo item of the map's logo container (Name, Address, Description, Tel,
// LGenreName, Author, Image).
LogoRecord LogoRecordFromItem(IDispatch* item);

class CLogoInfoDlg {
public:
    void AddLogo(const LogoRecord& record) { logos_.push_back(record); }
    // Where the pixels of a logo's bitmap handle come from (the map module owns the bitmaps);
    // without one no picture is drawn.
    using ImageSource = std::function<bool(int32_t handle, LogoPixels* out)>;
    void SetImageSource(ImageSource source) { imageSource_ = std::move(source); }
    size_t Count() const { return logos_.size(); }

    // Shows the dialog modally over owner; starts at logo 1.
    int Show(ui::WindowRef owner);

    // The logo shown (from 1) and what the dialog shows for it.
    void ShowLogo(size_t n);
    void Previous();
    void Next();
    size_t Current() const { return current_; }
    std::u16string PageText() const;
    bool PreviousEnabled() const { return current_ > 1; }
    bool NextEnabled() const { return logos_.size() > 1 && current_ < logos_.size(); }
    std::u16string NameText() const;
    std::u16string InformationText() const;

private:
    void Mirror();
    static int OnDrawPicture(GtkWidget* widget, void* cr, CLogoInfoDlg* self);

    std::vector<LogoRecord> logos_;
    ImageSource imageSource_;
    GtkWidget* picture_ = nullptr;
    size_t current_ = 0;
    GtkWidget* page_ = nullptr;
    GtkWidget* name_ = nullptr;
    GtkWidget* info_ = nullptr;
    GtkWidget* previous_ = nullptr;
    GtkWidget* next_ = nullptr;
};

class CVersionInfoDlg {
public:
    // frame: the frame object (its ProductInfo is read); a reference is held.
    explicit CVersionInfoDlg(IDispatch* frame);
    ~CVersionInfoDlg();
    CVersionInfoDlg(const CVersionInfoDlg&) = delete;
    CVersionInfoDlg& operator=(const CVersionInfoDlg&) = delete;

    // Reads what the dialog shows (as its initialisation does).
    void Load();
    // Load, then shows the dialog modally over owner; IDOK or IDCANCEL.
    int Show(ui::WindowRef owner);

    // "name version" when both are texts, else "" (the static keeps its text).
    const std::u16string& ProductText() const { return product_; }
    const std::u16string& CopyrightText() const { return copyright_; }
    // Name and version of every module of the install tree's CurrentVersion.xml.
    const std::vector<std::pair<std::u16string, std::u16string>>& Modules() const {
        return modules_;
    }
    // The background picture (Images/verinfo.bmp), "" when there is none.
    const std::string& BackgroundPath() const { return background_; }

private:
    IDispatch* frame_;
    std::u16string product_;
    std::u16string copyright_;
    std::vector<std::pair<std::u16string, std::u16string>> modules_;
    std::string background_;
};

}  // namespace vlnwindow
