#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "core/EnableAppWindows.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnroute {
namespace {

using vlnbookmark::AddOkCancel;
using vlnbookmark::EndNameDialog;
using vlnbookmark::FocusName;
using vlnbookmark::NameEntryWatch;
using vlnbookmark::NewModuleDialog;

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Characters (code points) of a UTF-16 text.
size_t CharCount(std::u16string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n)
        if (IsHighSurrogate(s[i]) && i + 1 < s.size()) ++i;
    return n;
}

// The first chars characters.
std::u16string CutChars(std::u16string_view s, size_t chars) {
    size_t i = 0;
    for (size_t n = 0; i < s.size() && n < chars; ++i, ++n)
        if (IsHighSurrogate(s[i]) && i + 1 < s.size()) ++i;
    return std::u16string(s.substr(0, i));
}

}  // namespace

std::u16string RouteNameMessage(int code) {
    switch (code) {
        case -2:
            return u"ルート名には次の文字は使用できません。\n" + vlnbookmark::ForbiddenCharacterList();
        case -3:
            return u"ルート名が長すぎます。\n別の名前を指定してください。";
        case -4:
            return u"同名のルートが既に存在します。\n別の名前を指定してください。";
        case -5:
            return u"ルート名を入力してください。";
        default:
            return u"";
    }
}

std::u16string ProposedRouteName(std::u16string_view name, size_t maxChars) {
    static constexpr std::u16string_view kForbidden = u"\\/:,;*?\"<>|\t";
    std::u16string out(name);
    for (char16_t& c : out)
        if (c == u'\0' || kForbidden.find(c) != std::u16string_view::npos) c = u'_';
    return CutChars(out, maxChars);
}

std::u16string DatedRouteName(std::u16string_view firstPoint, std::time_t now) {
    std::tm local{};
    if (!localtime_r(&now, &local)) return std::u16string(firstPoint);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d_", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text::Utf8ToUtf16(date) + std::u16string(firstPoint);
}

std::u16string UniqueRouteName(const std::string& folder, std::u16string_view base,
                               std::string_view extension) {
    std::string unique;
    core::MakeUniqueFileName(folder, Utf8(base), std::string(extension), &unique);
    return text::Utf8ToUtf16(unique);
}

CSetNameModel::CSetNameModel(std::string folder, std::u16string name, bool keep,
                             std::string extension, std::u16string title)
    : folder_(std::move(folder)),
      given_(std::move(name)),
      keep_(keep),
      extension_(std::move(extension)),
      title_(std::move(title)) {
    if (keep_) {
        shown_ = given_;
        return;
    }
    // The proposal fits the entry with its "(n)" too.
    std::u16string base = ProposedRouteName(given_);
    shown_ = UniqueRouteName(folder_, base, extension_);
    while (CharCount(shown_) > kRouteNameChars && !base.empty()) {
        const size_t over = CharCount(shown_) - kRouteNameChars;
        const size_t chars = CharCount(base);
        base = CutChars(base, chars > over ? chars - over : 0);
        shown_ = UniqueRouteName(folder_, base, extension_);
    }
}

bool CSetNameModel::Accept(std::u16string_view typed, NameRefusal* refusal) {
    if (typed.empty()) {
        if (refusal) *refusal = {};
        return false;
    }
    int code = CheckRouteNameInFolder(folder_, typed, extension_);
    // A rename that keeps the name finds its own file.
    if (code == -4 && keep_ && typed == given_) code = 0;
    if (code == 0) {
        result_ = std::u16string(typed);
        return true;
    }
    if (refusal) {
        refusal->message = RouteNameMessage(code);
        refusal->caption = title_;
    }
    return false;
}

std::string CSetNameModel::Path() const { return folder_ + "/" + Utf8(result_) + extension_; }

CSetNameDlg::CSetNameDlg(std::string folder, std::u16string name, bool keep,
                         std::string extension, std::u16string title, IDispatch* frame)
    : model_(std::move(folder), std::move(name), keep, std::move(extension), std::move(title)),
      frame_(frame) {
    if (frame_) frame_->AddRef();
}

CSetNameDlg::~CSetNameDlg() {
    if (frame_) frame_->Release();
}

int CSetNameDlg::DoModal() {
    NameEntryWatch run;
    run.frame = frame_;
    run.canAccept = [](const std::u16string& name) { return CSetNameModel::CanAccept(name); };
    run.accept = [this](const std::u16string& name, NameRefusal* refusal) {
        return model_.Accept(name, refusal);
    };
    std::unique_ptr<core::CEnableAppWindows2> lock;
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    ui::ModalDialog dialog;
    dialog.id = kRouteNameDialogId;
    dialog.build = [&run, &lock, this]() -> GtkWidget* {
        GtkWidget* d = NewModuleDialog(Utf8(model_.Title()).c_str(), 223, 75);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(box), 10);
        GtkWidget* label = gtk_label_new("ルート名：");
        GtkWidget* entry = gtk_entry_new();
        gtk_widget_set_name(entry, "286");
        gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(kRouteNameChars));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_entry_set_text(GTK_ENTRY(entry), Utf8(model_.ShownName()).c_str());
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), box);
        AddOkCancel(d);
        // Connected before the run's own handler, so a refusal can keep the dialog open.
        run.Watch(d, entry);
        gtk_widget_show_all(box);
        FocusName(entry);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    return EndNameDialog(result, run.dialog != nullptr, frame_, [this](NameRefusal* refusal) {
        return model_.Accept(model_.ShownName(), refusal);
    });
}

}  // namespace vlnroute
