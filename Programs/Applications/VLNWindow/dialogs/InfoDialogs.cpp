/*
 * Runs two modal GTK dialogs: one pages through logo records with their pictures, the other shows
 * the product texts and a list of module versions. Logo data comes from dispatch items, is held as
 * code page 932 bytes cut to field sizes, and is turned back to UTF-16 when shown. In the logo
 * dialog a move goes through ShowLogo, which sets the current number, and Mirror, which copies the
 * state to the widgets and asks for a redraw. The widget pointers are set only while that dialog
 * is up, and a null page_ tells Mirror there is nothing to update. The version dialog gathers its
 * data in Load before any widget is made.
 */
#include "Programs/Applications/VLNWindow/dialogs/InfoDialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/fs/fs.h"
#include "platform/gdi/bitmaps.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/xml/dom.h"

namespace vlnwindow {
namespace {

std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// Decimal digits are ASCII, so widening byte by byte is enough.
std::u16string Decimal(size_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// A property of a dispatch object as text, "" when it is missing or no text.
bool PropertyText(const com::DispPtr& obj, const char16_t* name, std::u16string* out) {
    // Unlike Field, this takes no value of another type: a number is refused, not converted. On
    // false *out keeps what it held, so callers start from empty strings.
    com::Variant value;
    if (FAILED(obj.GetPropertyByName(name, &value))) return false;
    if (value.vt != VT_BSTR) return false;
    *out = std::u16string(value.StrView());
    return true;
}

// The item's text, converted and cut to a field of size bytes.
std::string Field(const com::DispPtr& item, const char16_t* name, size_t size, bool crlf = false) {
    com::Variant value;
    if (FAILED(item.GetPropertyByName(name, &value))) return std::string();
    bool ok = false;
    // The property may hold something other than text, such as a number, so it is converted first;
    // a value with no text form gives an empty field.
    com::Variant textValue = com::ConvertTo(value, VT_BSTR, &ok);
    if (!ok) return std::string();
    std::string bytes = text::EncodeLenient(text::CodePage::Cp932, textValue.StrView());
    // The line ends grow before the cut, because each added CR takes a byte of the field too.
    // Cutting first could leave a text longer than size.
    if (crlf) bytes = core::LfToCrLf(bytes);
    return core::CopySjisString(bytes, size);
}

constexpr char16_t kLogoCaption[] = u"ロゴマーク情報";
constexpr char16_t kVersionCaption[] = u"バージョン情報";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Logo information
// ---------------------------------------------------------------------------------------------
LogoPlacement PlaceLogo(int bitmapWidth, int bitmapHeight, int frameWidth, int frameHeight) {
    // A bitmap larger than the frame is cropped, not scaled, and a negative size counts as 0.
    LogoPlacement p;
    p.width = std::max(0, std::min(bitmapWidth, frameWidth));
    p.height = std::max(0, std::min(bitmapHeight, frameHeight));
    // Only the height is centred; nothing here moves the picture sideways. The halves are rounded
    // down separately: a frame of 60 and a bitmap of 25 give 30 - 12 = 18, where (60 - 25) / 2
    // would give 17.
    if (bitmapHeight < frameHeight) p.y = frameHeight / 2 - bitmapHeight / 2;
    return p;
}

void BlendLogo(const LogoPixels& bitmap, const LogoPlacement& at, uint32_t* dest, int stride) {
    // A pixel array shorter than width times height draws nothing, as the loops index it by those
    // sizes. The product is taken in size_t so that it does not overflow int.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgb.size() <
            static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height)) {
        return;
    }
    for (int y = 0; y < at.height && y < bitmap.height; ++y) {
        for (int x = 0; x < at.width && x < bitmap.width; ++x) {
            // The top byte goes before the comparison, so a pixel matches the transparent colour
            // whatever its top byte holds. What is written to dest has a top byte of 0; the
            // drawing code adds the alpha.
            const uint32_t pixel = bitmap.rgb[static_cast<size_t>(y) * bitmap.width + x] & 0xFFFFFF;
            if (pixel == kLogoTransparent) continue;
            dest[static_cast<size_t>(at.y + y) * stride + at.x + x] = pixel;
        }
    }
}

// Handler of the picture's "draw" signal. The bitmap is fetched anew on each draw from the current
// record's handle, so a redraw request is all that a change of logo needs. It returns FALSE to let
// GTK go on with its own drawing.
int CLogoInfoDlg::OnDrawPicture(GtkWidget*, void* crp, CLogoInfoDlg* self) {
    auto* cr = static_cast<cairo_t*>(crp);
    // current_ counts from 1 and 0 means no logo, so this test must come before the index current_
    // - 1.
    if (self->current_ == 0 || !self->imageSource_) return FALSE;
    const int32_t handle = self->logos_[self->current_ - 1].image;
    LogoPixels bitmap;
    if (handle == 0 || !self->imageSource_(handle, &bitmap)) return FALSE;
    const LogoPlacement at =
        PlaceLogo(bitmap.width, bitmap.height, kLogoFrameWidth, kLogoFrameHeight);
    // Transparent where the bitmap is: the dialog under it shows through.
    std::vector<uint32_t> frame(static_cast<size_t>(kLogoFrameWidth) * kLogoFrameHeight,
                                kLogoTransparent);
    BlendLogo(bitmap, at, frame.data(), kLogoFrameWidth);
    // ARGB32 holds native 32-bit values with the colour already multiplied by alpha. A fully
    // transparent pixel is therefore 0, and an opaque one is its plain colour with 0xFF on top.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLogoFrameWidth, kLogoFrameHeight);
    // Cairo asks for a flush before its pixel memory is touched directly and for mark_dirty
    // afterwards; without them it may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kLogoFrameHeight; ++y) {
        // Cairo's stride is in bytes and may include padding, so the row is found on the byte
        // pointer before the cast. The frame array has no padding and is indexed in pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < kLogoFrameWidth; ++x) {
            const uint32_t p = frame[static_cast<size_t>(y) * kLogoFrameWidth + x];
            row[x] = p == kLogoTransparent ? 0 : (0xFF000000u | p);
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return FALSE;
}

bool LogoPixelsOfBitmapHandle(int32_t handle, LogoPixels* out) {
    gdi::PixelBitmap bitmap;
    // The sign is tested before the cast, which would turn a negative handle into a large
    // valid-looking one. *out is written only once the pixels have been read.
    if (handle <= 0 || out == nullptr ||
        !gdi::GetBitmapPixels(static_cast<uint32_t>(handle), &bitmap))
        return false;
    out->width = bitmap.width;
    out->height = bitmap.height;
    out->rgb.resize(bitmap.pixels.size());
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const gdi::ColorRef c = bitmap.pixels[i];
        // A GDI colour is 0x00BBGGRR and the result is 0x00RRGGBB, so red and blue change places:
        // 0x112233 becomes 0x330000 | 0x2200 | 0x11 = 0x332211.
        out->rgb[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    return true;
}

// Each property is read on its own, so a missing one leaves just its field empty and the rest of
// the record is still usable. A null item gives a default record.
LogoRecord LogoRecordFromItem(IDispatch* item) {
    LogoRecord r;
    if (!item) return r;
    com::DispPtr obj(item);
    r.name = Field(obj, u"Name", LogoRecord::kNameSize);
    r.address = Field(obj, u"Address", LogoRecord::kAddressSize);
    // The description is the one field whose line ends are converted, as it may run over several
    // lines.
    r.comment = Field(obj, u"Description", LogoRecord::kCommentSize, true);
    r.tel = Field(obj, u"Tel", LogoRecord::kTelSize);
    r.genre = Field(obj, u"LGenreName", LogoRecord::kGenreSize);
    r.provider = Field(obj, u"Author", LogoRecord::kProviderSize);
    com::Variant image;
    if (SUCCEEDED(obj.GetPropertyByName(u"Image", &image))) {
        bool ok = false;
        com::Variant handle = com::ConvertTo(image, VT_I4, &ok);
        // Without a usable number the image keeps its default from the record.
        if (ok) r.image = handle.lVal;
    }
    return r;
}

// Brings n into 1 to the number of logos: with three logos, 0 shows the first and 9 the third. An
// empty list sets 0, the value the other methods test before they index.
void CLogoInfoDlg::ShowLogo(size_t n) {
    if (logos_.empty()) {
        current_ = 0;
    } else {
        current_ = n < 1 ? 1 : n > logos_.size() ? logos_.size() : n;
    }
    Mirror();
}

void CLogoInfoDlg::Previous() {
    // The second test looks at the number after the move. Going from logo 2 to 1 both shows the
    // first logo and moves the focus, while page_ merely serves to find the dialog's window.
    if (current_ > 1) ShowLogo(current_ - 1);
    // At the first logo the button is disabled: the focus goes to the dialog.
    if (current_ == 1 && page_) gtk_widget_grab_focus(gtk_widget_get_toplevel(page_));
}

void CLogoInfoDlg::Next() {
    // With no logos both sides are 0, so nothing moves and only the focus goes to the dialog.
    if (current_ < logos_.size()) ShowLogo(current_ + 1);
    if (current_ == logos_.size() && page_) gtk_widget_grab_focus(gtk_widget_get_toplevel(page_));
}

// The total comes first, then the position: the second of three logos reads "3件中2件目", and an empty
// list gives zero for both.
std::u16string CLogoInfoDlg::PageText() const {
    return Decimal(logos_.size()) + u"件中" + Decimal(current_) + u"件目";
}

std::u16string CLogoInfoDlg::NameText() const {
    return current_ == 0 ? std::u16string() : text::FromCp932(logos_[current_ - 1].name);
}

// Builds one labelled line for each field that has text, so an empty field leaves no bare label.
// The provider comes last and has no line end; if it is empty, the text ends with the CRLF of the
// line before it.
std::u16string CLogoInfoDlg::InformationText() const {
    if (current_ == 0) return std::u16string();
    const LogoRecord& r = logos_[current_ - 1];
    std::u16string s;
    if (!r.genre.empty()) s += u"ジャンル:" + text::FromCp932(r.genre) + u"\r\n";
    if (!r.address.empty()) s += u"住所:" + text::FromCp932(r.address) + u"\r\n";
    if (!r.tel.empty()) s += u"TEL:" + text::FromCp932(r.tel) + u"\r\n";
    if (!r.comment.empty()) s += u"コメント:" + text::FromCp932(r.comment) + u"\r\n";
    if (!r.provider.empty()) s += u"情報提供元:" + text::FromCp932(r.provider);
    return s;
}

void CLogoInfoDlg::Mirror() {
    // ShowLogo can run before the dialog is built or after it is gone; the current number is then
    // kept and there is no widget to update.
    if (!page_) return;
    gtk_label_set_text(GTK_LABEL(page_), Utf8(PageText()).c_str());
    gtk_entry_set_text(GTK_ENTRY(name_), Utf8(NameText()).c_str());
    // GTK breaks lines at LF alone.
    std::u16string info = InformationText();
    std::u16string plain;
    for (size_t i = 0; i < info.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "A\r\nB" becomes "A\nB" and a lone CR
        // stays.
        if (info[i] == u'\r' && i + 1 < info.size() && info[i + 1] == u'\n') continue;
        plain += info[i];
    }
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(info_)), Utf8(plain).c_str(),
                             -1);
    gtk_widget_set_sensitive(previous_, PreviousEnabled());
    gtk_widget_set_sensitive(next_, NextEnabled());
    // This only asks for a draw; OnDrawPicture runs later and reads the current logo then.
    if (picture_) gtk_widget_queue_draw(picture_);
}

int CLogoInfoDlg::Show(ui::WindowRef owner) {
    // No widget exists yet, so this just picks the first logo. The Mirror call at the end of the
    // build puts it on the screen.
    ShowLogo(1);
    ui::ModalDialog dialog;
    dialog.id = kLogoInfoDialog;
    dialog.owner = owner;
    dialog.build = [this]() -> GtkWidget* {
        GtkWidget* d = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(d), Utf8(kLogoCaption).c_str());
        gtk_window_set_default_size(GTK_WINDOW(d), 326, 268);  // 217 x 165 dialog units
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
        gtk_container_set_border_width(GTK_CONTAINER(area), 8);
        GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        picture_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(picture_, kLogoFrameWidth, kLogoFrameHeight);
        // The object itself is the handler's data, here and for the two buttons, so it must
        // outlive the dialog window.
        g_signal_connect(picture_, "draw", G_CALLBACK(&CLogoInfoDlg::OnDrawPicture), this);
        gtk_box_pack_start(GTK_BOX(top), picture_, FALSE, FALSE, 0);
        page_ = gtk_label_new("0件中0件目");
        gtk_label_set_xalign(GTK_LABEL(page_), 1.0f);
        gtk_box_pack_start(GTK_BOX(top), page_, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(area), top, FALSE, FALSE, 2);
        name_ = gtk_entry_new();
        gtk_editable_set_editable(GTK_EDITABLE(name_), FALSE);
        gtk_box_pack_start(GTK_BOX(area), name_, FALSE, FALSE, 2);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        info_ = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(info_), FALSE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(info_), GTK_WRAP_CHAR);
        gtk_container_add(GTK_CONTAINER(scroll), info_);
        gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 2);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        previous_ = gtk_button_new_with_label("前を表示");
        next_ = gtk_button_new_with_label("次を表示");
        gtk_box_pack_start(GTK_BOX(row), previous_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), next_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(area), row, FALSE, FALSE, 2);
        // The swapped form passes the object as the first argument, which lets the function take
        // it alone. The plus sign turns the lambda into the plain function pointer that G_CALLBACK
        // needs.
        g_signal_connect_swapped(previous_, "clicked",
                                 G_CALLBACK(+[](CLogoInfoDlg* self) { self->Previous(); }), this);
        g_signal_connect_swapped(next_, "clicked",
                                 G_CALLBACK(+[](CLogoInfoDlg* self) { self->Next(); }), this);
        gtk_dialog_add_button(GTK_DIALOG(d), "閉じる", ui::IDCANCEL);
        gtk_dialog_set_default_response(GTK_DIALOG(d), ui::IDCANCEL);
        gtk_widget_show_all(area);
        // This has to come after all the widgets are made: Mirror checks page_ and picture_ but
        // uses the name, text and button pointers as they are.
        Mirror();
        return d;
    };
    // The widgets go away with the dialog, so the pointers are cleared to keep a later ShowLogo
    // from touching them.
    dialog.finish = [this](GtkWidget*, int) {
        page_ = name_ = info_ = previous_ = next_ = picture_ = nullptr;
    };
    const int result = ui::RunModalDialog(dialog);
    // Cleared here as well, so they are null on return whether or not finish was called.
    page_ = name_ = info_ = previous_ = next_ = picture_ = nullptr;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Version information
// ---------------------------------------------------------------------------------------------
CVersionInfoDlg::CVersionInfoDlg(IDispatch* frame) : frame_(frame) {
    // Takes a reference of its own, which the destructor gives back, so the frame stays alive as
    // long as this object.
    if (frame_) frame_->AddRef();
}

CVersionInfoDlg::~CVersionInfoDlg() {
    if (frame_) frame_->Release();
}

// Clears everything first, so showing the dialog twice does not list the modules twice. The frame,
// the version file and the background picture are read independently, and one that fails leaves
// only its own part empty.
void CVersionInfoDlg::Load() {
    product_.clear();
    copyright_.clear();
    modules_.clear();
    background_.clear();
    if (frame_) {
        com::DispPtr frame(frame_);
        com::Variant info;
        // The type is checked before pdispVal is read because the value is a union; for another
        // type that member has no meaning.
        if (SUCCEEDED(frame.GetPropertyByName(u"ProductInfo", &info)) && info.vt == VT_DISPATCH &&
            info.pdispVal) {
            com::DispPtr productInfo(info.pdispVal);
            std::u16string name, version, copyright;
            if (PropertyText(productInfo, u"Name", &name) &&
                PropertyText(productInfo, u"Version", &version)) {
                product_ = name + u" " + version;
            }
            if (PropertyText(productInfo, u"Copyright", &copyright)) copyright_ = copyright;
        }
    }
    std::string folder;
    if (core::GetVersionFolder(&folder, true)) {
        xml::Document doc;
        if (doc.LoadFile(folder + "/CurrentVersion.xml")) {
            xml::Node list = doc.Root();
            if (list && list.NodeName() == u"VersionList") {
                for (xml::Node child = list.FirstChild(); child; child = child.NextSibling()) {
                    // Blank text and comments between the entries are nodes too and are passed
                    // over. The names of the elements themselves are not checked.
                    if (child.Type() != xml::NodeType::Element) continue;
                    xml::Node name = child.SelectSingleNode(u"Name");
                    xml::Node version = child.SelectSingleNode(u"Version");
                    // An entry without a name or version still gets its row, with an empty cell.
                    modules_.emplace_back(name ? name.Text() : std::u16string(),
                                          version ? version.Text() : std::u16string());
                }
            }
        }
    }
    std::string images;
    if (core::GetImagesFolder(&images, false)) {
        const std::string path = images + "/verinfo.bmp";
        vfs::FileInfo fi;
        std::error_code ec;
        // A folder of that name does not count; without a regular file the path stays empty and
        // the dialog has no picture.
        if (vfs::GetInfo(path, &fi, ec) && fi.type == vfs::EntryType::kFile) background_ = path;
    }
}

int CVersionInfoDlg::Show(ui::WindowRef owner) {
    // Read again for each showing, so a changed version file is seen the next time the dialog
    // opens.
    Load();
    ui::ModalDialog dialog;
    dialog.id = kVersionInfoDialog;
    dialog.owner = owner;
    dialog.build = [this]() -> GtkWidget* {
        GtkWidget* d = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(d), Utf8(kVersionCaption).c_str());
        gtk_window_set_default_size(GTK_WINDOW(d), 344, 304);  // 229 x 187 dialog units
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));

        // The statics stand over the background picture, which is drawn at its own size.
        GtkWidget* overlay = gtk_overlay_new();
        GtkWidget* picture = nullptr;
        if (!background_.empty()) {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(background_.c_str(), nullptr);
            // A file that exists may still not be a readable picture. Null then leads to the empty
            // box below, which takes the picture's place as the overlay's main child.
            if (pixbuf) {
                picture = gtk_image_new_from_pixbuf(pixbuf);
                // The image widget holds its own reference, so the one from loading is dropped.
                g_object_unref(pixbuf);
            }
        }
        if (!picture) picture = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_halign(picture, GTK_ALIGN_START);
        gtk_widget_set_valign(picture, GTK_ALIGN_START);
        gtk_container_add(GTK_CONTAINER(overlay), picture);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_container_set_border_width(GTK_CONTAINER(texts), 8);
        GtkWidget* product = gtk_label_new(Utf8(product_).c_str());
        GtkWidget* copyright = gtk_label_new(Utf8(copyright_).c_str());
        gtk_label_set_xalign(GTK_LABEL(product), 0.0f);
        gtk_label_set_xalign(GTK_LABEL(copyright), 0.0f);
        gtk_box_pack_start(GTK_BOX(texts), product, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(texts), copyright, FALSE, FALSE, 0);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), texts);
        gtk_box_pack_start(GTK_BOX(area), overlay, FALSE, FALSE, 0);

        GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
        for (const auto& [name, version] : modules_) {
            GtkTreeIter it;
            gtk_list_store_append(store, &it);
            // The store copies the strings, so the temporary conversions may end with this
            // statement. The -1 closes the list of column and value pairs.
            gtk_list_store_set(store, &it, 0, Utf8(name).c_str(), 1, Utf8(version).c_str(), -1);
        }
        GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        // From here on the view's reference keeps the store alive.
        g_object_unref(store);
        const char* headings[2] = {"名称", "バージョン"};
        for (int c = 0; c < 2; ++c) {
            GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
                headings[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
            // The width set below takes effect only with fixed sizing.
            gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_resizable(column, TRUE);
            // As wide as the heading plus 15 pixels; the first column then gets 150.
            int width = 0;
            // Measured with a layout of the list itself, so that its font and resolution count.
            PangoLayout* layout = gtk_widget_create_pango_layout(list, headings[c]);
            pango_layout_get_pixel_size(layout, &width, nullptr);
            g_object_unref(layout);
            gtk_tree_view_column_set_fixed_width(column, c == 0 ? 150 : width + 15);
            gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);
        }
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scroll), list);
        gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 4);
        gtk_dialog_add_button(GTK_DIALOG(d), "OK", ui::IDOK);
        gtk_dialog_set_default_response(GTK_DIALOG(d), ui::IDOK);
        gtk_widget_show_all(area);
        return d;
    };
    // No finish step is needed, as the build keeps its widgets in local variables and leaves no
    // pointers in the object.
    return ui::RunModalDialog(dialog);
}

}  // namespace vlnwindow
