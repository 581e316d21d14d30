/*
 * Turns a suggested route name into one a file can bear and checks the name finally typed. For a
 * new file CSetNameModel replaces forbidden characters, shortens the text and adds a number until
 * the folder has no such file; for a rename it shows the name unchanged. CSetNameDlg hands the
 * shared name dialog two callbacks into the model, one for enabling OK and one for accepting the
 * name. Lengths are counted in code points throughout, so a surrogate pair is one character and is
 * not split.
 */
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"

#include <cstdio>
#include <utility>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"

namespace vlnroute {
namespace {

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Characters (code points) of a UTF-16 text.
size_t CharCount(std::u16string_view s) {
    size_t n = 0;
    // A high surrogate takes the following unit with it: "a", one pair and "b" are four units but
    // three characters. At the very end of the text it counts alone.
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
    std::u16string out;
    std::string cp932;
    for (size_t i = 0; i < name.size(); ++i) {
        // Working by whole characters turns a forbidden pair into a single "_", so the replacement
        // keeps the character count: "a:b" becomes "a_b".
        const size_t units = IsHighSurrogate(name[i]) && i + 1 < name.size() ? 2 : 1;
        const std::u16string_view c = name.substr(i, units);
        i += units - 1;
        const bool bad = c[0] == u'\0' || kForbidden.find(c[0]) != std::u16string_view::npos ||
                         !text::Encode(text::CodePage::Cp932, c, &cp932);
        if (bad) out += u'_';
        else out += c;
    }
    return CutChars(out, maxChars);
}

std::u16string DatedRouteName(std::u16string_view firstPoint, std::time_t now) {
    std::tm local{};
    // Without a local time the name goes undated.
    if (!localtime_r(&now, &local)) return std::u16string(firstPoint);
    char date[16];
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2009 is held as 109, 2 and 5 and gives
    // "20090305_".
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
    // The number lengthens the name. A base of 60 characters with "(1)" has 63, so 3 are cut and
    // 57 + 3 fit. The shorter base may need another number, hence the new test. The base shrinks
    // on each pass, so the loop ends.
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
        // Set on acceptance alone, so Name and Path are meaningful only after an OK.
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
    vlnbookmark::NameDialogOptions options;
    options.id = kRouteNameDialogId;
    options.title = Utf8(model_.Title());
    options.label = "ルート名：";
    options.labelBeside = true;
    options.entryName = "286";
    options.shown = model_.ShownName();
    // The same limit the proposal was cut to, so the entry can hold it whole.
    options.maxChars = kRouteNameChars;
    options.frame = frame_;
    options.canAccept = [](const std::u16string& name) { return CSetNameModel::CanAccept(name); };
    options.accept = [this](const std::u16string& name, NameRefusal* refusal) {
        return model_.Accept(name, refusal);
    };
    return vlnbookmark::RunNameDialog(options);
}

}  // namespace vlnroute
