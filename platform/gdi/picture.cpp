#include "platform/gdi/picture.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gdi {

namespace {

constexpr off_t kMaxPictureFile = 64 << 20;

// What the loader has found out about the picture before its pixels are made.
struct Probe {
    bool refused = false;
};

bool AcceptedFormat(GdkPixbufLoader* loader) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (!format) return false;
    gchar* name = gdk_pixbuf_format_get_name(format);
    const bool ok = name && (std::strcmp(name, "png") == 0 || std::strcmp(name, "bmp") == 0 ||
                             std::strcmp(name, "gif") == 0 || std::strcmp(name, "jpeg") == 0);
    g_free(name);
    return ok;
}

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide ||
        !AcceptedFormat(loader)) {
        probe->refused = true;
        // Keeps the decoder from allocating the refused picture's pixels.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Some of the picture library's readers size their buffers from the header before the size
// of the picture is reported (and could be refused): the BMP reader its colour table (a count
// of 0xFFFFFFFF asks for 16 GB) and what comes before the pixels' offset, the GIF reader its canvas of the logical screen (65535 x 65535
// asks for 16 GB). Such headers are refused first: a BMP whose info header is larger than the
// largest kind, that names more colours than a palette holds or whose pixels would start
// beyond its end, a GIF whose screen is larger
// than a picture may be. Anything else passes.
bool PlausibleHeader(const uint8_t* p, size_t size) {
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') {
        if (size < 18) return false;
        const uint32_t infoSize = Le32(p + 14);
        if (infoSize > 124) return false;
        // The pixels' offset: the reader buffers everything up to it.
        if (Le32(p + 10) > size) return false;
        if (infoSize >= 40 && size >= 50 && Le32(p + 46) > 256) return false;
        return true;
    }
    if (size >= 6 && std::memcmp(p, "GIF", 3) == 0) {
        if (size < 10) return false;
        const int32_t width = p[6] | p[7] << 8;
        const int32_t height = p[8] | p[9] << 8;
        return width <= kMaxPictureSide && height <= kMaxPictureSide;
    }
    return true;
}

// The reader of the picture's kind, known by its first bytes; null for any other kind. Only the
// kinds taken are read: the library would otherwise guess among all its readers, some of which
// (TGA, without a signature) size their pixels from a header of a few bytes and take no size
// limit.
const char* PictureKind(const uint8_t* p, size_t size) {
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= sizeof kPng && std::memcmp(p, kPng, sizeof kPng) == 0) return "png";
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') return "bmp";
    if (size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return "gif";
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "jpeg";
    return nullptr;
}

}  // namespace

bool Image24::Create(int32_t w, int32_t h, ColorRef fill) {
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide) {
        *this = Image24();
        return false;
    }
    width = w;
    height = h;
    stride = (static_cast<ptrdiff_t>(w) * 3 + 3) & ~static_cast<ptrdiff_t>(3);
    bits.assign(static_cast<size_t>(stride) * h, 0);
    if ((fill & 0xFFFFFF) != 0)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) SetPixel(x, y, fill);
    return true;
}

bool DecodePicture(const void* data, size_t size, Image24* out) {
    if (!out || !data || size == 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const char* kind = PictureKind(bytes, size);
    if (!kind || !PlausibleHeader(bytes, size)) return false;
    GError* made = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(kind, &made);
    if (!loader) {
        g_clear_error(&made);
        return false;
    }
    Probe probe;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &probe);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
    if (error) g_clear_error(&error);
    // Closing always, so the loader ends its work even after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    if (error) g_clear_error(&error);
    ok = ok && closed && !probe.refused && AcceptedFormat(loader);
    GdkPixbuf* pix = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    bool done = false;
    if (pix && gdk_pixbuf_get_colorspace(pix) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pix) == 8) {
        const int w = gdk_pixbuf_get_width(pix);
        const int h = gdk_pixbuf_get_height(pix);
        const int channels = gdk_pixbuf_get_n_channels(pix);
        const bool alpha = gdk_pixbuf_get_has_alpha(pix);
        const int rowstride = gdk_pixbuf_get_rowstride(pix);
        Image24 image;
        if ((channels == 3 || (channels == 4 && alpha)) && image.Create(w, h)) {
            const guchar* px = gdk_pixbuf_read_pixels(pix);
            for (int y = 0; y < h; ++y) {
                const guchar* row = px + static_cast<ptrdiff_t>(y) * rowstride;
                for (int x = 0; x < w; ++x) {
                    const guchar* p = row + static_cast<ptrdiff_t>(x) * channels;
                    if (alpha && p[3] < 128)
                        image.SetPixel(x, y, kPictureKeyColour);
                    else
                        image.SetPixel(x, y, Rgb(p[0], p[1], p[2]));
                }
            }
            *out = std::move(image);
            done = true;
        }
    }
    g_object_unref(loader);
    return done;
}

bool LoadPictureFile(const std::string& path, Image24* out) {
    if (!out || path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > kMaxPictureFile) {
        close(fd);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != bytes.size()) return false;
    return DecodePicture(bytes.data(), bytes.size(), out);
}

}  // namespace gdi
