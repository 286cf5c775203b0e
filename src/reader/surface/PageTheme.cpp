#include "PageTheme.h"

#include "ParallelRows.h"

#include "model/Json.h"
#include "pdf/PageImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qf {

// Colour space: the filters work on the 8-bit sRGB-encoded values of the rendered page, as
// the themes' constants are sRGB values; no conversion to linear light is made. Luma and the
// paper luminance are the weighted sums of these encoded values.

Json PageRGB::toJson() const
{
    Json object = Json::object();
    object["red"] = red;
    object["green"] = green;
    object["blue"] = blue;
    return object;
}

PageRGB PageRGB::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    return PageRGB{
        .red = toDouble(require(json, "red"), "red"),
        .green = toDouble(require(json, "green"), "green"),
        .blue = toDouble(require(json, "blue"), "blue"),
    };
}

QString title(PageThemeMode mode)
{
    switch (mode) {
    case PageThemeMode::off:
        return QStringLiteral("Off");
    case PageThemeMode::lightnessInvert:
        return QStringLiteral("Invert Lightness");
    case PageThemeMode::monochrome:
        return QStringLiteral("Paper and Ink");
    }
    return {};
}

QString title(PagePalette palette)
{
    switch (palette) {
    case PagePalette::graphite:
        return QStringLiteral("Graphite");
    case PagePalette::sepia:
        return QStringLiteral("Sepia");
    case PagePalette::midnight:
        return QStringLiteral("Midnight");
    case PagePalette::terminal:
        return QStringLiteral("Terminal");
    }
    return {};
}

namespace {

struct PaletteEntry {
    PageRGB paper;
    PageRGB ink;
    // Rec. 709 weights times the paper's components, summed when asked.
    std::array<double, 3> weightedPaper;
};

const PaletteEntry& entry(PagePalette palette)
{
    static const std::array<PaletteEntry, 4> table{{
        {{0.11, 0.11, 0.12}, {0.82, 0.82, 0.80}, {0.023386, 0.078672, 0.008664}},
        {{0.96, 0.92, 0.82}, {0.24, 0.17, 0.10}, {0.204096, 0.657984, 0.059204}},
        {{0.06, 0.09, 0.17}, {0.96, 0.76, 0.36}, {0.012756, 0.064368, 0.012274}},
        {{0.0, 0.0, 0.0}, {0.25, 0.90, 0.40}, {0.0, 0.0, 0.0}},
    }};
    return table[std::size_t(palette)];
}

std::uint8_t toByte(double v)
{
    return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Inversion followed by a half-turn of hue: in a luma/chroma split (YIQ, whose hue turn
// keeps luma), inverting negates chroma and the half turn negates it back, so each channel
// becomes c + 1 - 2Y. Luma weights are Rec. 601, as that space defines them (16.16 fixed).
inline std::uint32_t invertLightness(std::uint32_t px)
{
    const int r = int((px >> 16) & 0xFF);
    const int g = int((px >> 8) & 0xFF);
    const int b = int(px & 0xFF);
    const int twoY = (2 * (19595 * r + 38470 * g + 7471 * b) + 32768) >> 16;
    const int shift = 255 - twoY;
    const auto channel = [shift](int c) { return std::uint32_t(std::clamp(c + shift, 0, 255)); };
    return (px & 0xFF000000u) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Desaturation to luminance, then a linear map from ink at 0 to paper at 1.
struct InkPaperTable {
    std::array<std::uint32_t, 256> colour{};  // RGB part per luminance byte
};

InkPaperTable makeInkPaperTable(PagePalette palette)
{
    const PaletteEntry& e = entry(palette);
    InkPaperTable table;
    for (int l = 0; l < 256; ++l) {
        const double t = l / 255.0;
        const auto mix = [t](double ink, double paper) { return ink + t * (paper - ink); };
        table.colour[std::size_t(l)] = (std::uint32_t(toByte(mix(e.ink.red, e.paper.red))) << 16)
            | (std::uint32_t(toByte(mix(e.ink.green, e.paper.green))) << 8)
            | std::uint32_t(toByte(mix(e.ink.blue, e.paper.blue)));
    }
    return table;
}

const InkPaperTable& inkPaperTable(PagePalette palette)
{
    static const std::array<InkPaperTable, 4> tables{makeInkPaperTable(PagePalette::graphite),
                                                     makeInkPaperTable(PagePalette::sepia),
                                                     makeInkPaperTable(PagePalette::midnight),
                                                     makeInkPaperTable(PagePalette::terminal)};
    return tables[std::size_t(palette)];
}

inline std::uint32_t inkAndPaper(std::uint32_t px, const InkPaperTable& table)
{
    const std::uint32_t r = (px >> 16) & 0xFF;
    const std::uint32_t g = (px >> 8) & 0xFF;
    const std::uint32_t b = px & 0xFF;
    // Luminance weights of the desaturation, 16.16 fixed point (they sum to 65536).
    const std::uint32_t l = (13927 * r + 46884 * g + 4725 * b + 32768) >> 16;
    return (px & 0xFF000000u) | table.colour[std::min<std::uint32_t>(l, 255)];
}

// Rows of an opaque page through the inversion, with invertLightness's integer arithmetic
// (so the same bytes) on several pixels at a time: this pass over the page bitmap is the
// themed render's own cost. Per pixel the 16-bit lanes hold blue, green, red, green, as
// green's weight (38470) does not fit a signed 16-bit lane and is split over two; the
// unsigned saturating pack is the clamp.
#if defined(__SSE2__)
int invertOpaquePixels4(std::uint32_t* row, int width)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(7471, 19235, 19595, 19235, 7471, 19235, 19595, 19235);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i full = _mm_set1_epi32(255);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    constexpr int bgrg = _MM_SHUFFLE(1, 2, 1, 0);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i lo = _mm_unpacklo_epi8(px, zero);
        const __m128i hi = _mm_unpackhi_epi8(px, zero);
        __m128i sumLo = _mm_madd_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, bgrg), bgrg), weights);
        __m128i sumHi = _mm_madd_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, bgrg), bgrg), weights);
        sumLo = _mm_add_epi32(sumLo, _mm_srli_epi64(sumLo, 32));
        sumHi = _mm_add_epi32(sumHi, _mm_srli_epi64(sumHi, 32));
        const __m128i sum =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(sumLo), _mm_castsi128_ps(sumHi), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i twoY = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 1), half), 16);
        const __m128i shift = _mm_packs_epi32(_mm_sub_epi32(full, twoY), zero);
        const __m128i pairs = _mm_unpacklo_epi16(shift, shift);
        const __m128i outLo = _mm_add_epi16(lo, _mm_unpacklo_epi32(pairs, pairs));
        const __m128i outHi = _mm_add_epi16(hi, _mm_unpackhi_epi32(pairs, pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(_mm_packus_epi16(outLo, outHi), opaque));
    }
    return x;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QF_INVERT_AVX2 1
// The same on eight pixels at a time (the 256-bit forms work within each 128-bit half, so
// the steps are those above).
__attribute__((target("avx2"))) int invertOpaquePixels8(std::uint32_t* row, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(7471, 19235, 19595, 19235, 7471, 19235, 19595, 19235, 7471, 19235, 19595,
                                              19235, 7471, 19235, 19595, 19235);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    constexpr int bgrg = _MM_SHUFFLE(1, 2, 1, 0);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i lo = _mm256_unpacklo_epi8(px, zero);
        const __m256i hi = _mm256_unpackhi_epi8(px, zero);
        __m256i sumLo = _mm256_madd_epi16(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, bgrg), bgrg), weights);
        __m256i sumHi = _mm256_madd_epi16(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, bgrg), bgrg), weights);
        sumLo = _mm256_add_epi32(sumLo, _mm256_srli_epi64(sumLo, 32));
        sumHi = _mm256_add_epi32(sumHi, _mm256_srli_epi64(sumHi, 32));
        const __m256i sum = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(sumLo), _mm256_castsi256_ps(sumHi), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i twoY = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(sum, 1), half), 16);
        const __m256i shift = _mm256_packs_epi32(_mm256_sub_epi32(full, twoY), zero);
        const __m256i pairs = _mm256_unpacklo_epi16(shift, shift);
        const __m256i outLo = _mm256_add_epi16(lo, _mm256_unpacklo_epi32(pairs, pairs));
        const __m256i outHi = _mm256_add_epi16(hi, _mm256_unpackhi_epi32(pairs, pairs));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            _mm256_or_si256(_mm256_packus_epi16(outLo, outHi), opaque));
    }
    return x;
}
#endif

void invertOpaqueRow(std::uint32_t* row, int width)
{
    int x = 0;
#if defined(QF_INVERT_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        x = invertOpaquePixels8(row, width);
#endif
#if defined(__SSE2__)
    x += invertOpaquePixels4(row + x, width - x);
#endif
    for (; x < width; ++x)
        row[x] = 0xFF000000u | invertLightness(row[x]);
}

// An image's pixel rows through one pointer taken on the calling thread: scanLine() on the
// band threads would each check the shared image for sharing (and count a detach) at once.
struct PixelRows {
    explicit PixelRows(QImage& image)
        : bits(image.bits())
        , stride(image.bytesPerLine())
        , width(image.width())
        , height(image.height())
    {
    }
    std::uint32_t* row(int y) const { return reinterpret_cast<std::uint32_t*>(bits + y * stride); }

    uchar* bits;
    qsizetype stride;
    int width;
    int height;
};

template <class Map>
void mapRows(const PixelRows& rows, int begin, int end, Map map)
{
    const int width = rows.width;
    for (int y = begin; y < end; ++y) {
        std::uint32_t* row = rows.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t px = row[x];
            const std::uint32_t alpha = px >> 24;
            if (alpha == 255) {
                row[x] = map(px);
            } else if (alpha != 0) {
                row[x] = qPremultiply(map(qUnpremultiply(px)));
            }
        }
    }
}

}  // namespace

PageRGB paperColor(PagePalette palette)
{
    return entry(palette).paper;
}

PageRGB inkColor(PagePalette palette)
{
    return entry(palette).ink;
}

double paperLuminance(PagePalette palette)
{
    const auto& w = entry(palette).weightedPaper;
    return w[0] + w[1] + w[2];
}

bool isDark(PagePalette palette)
{
    return paperLuminance(palette) < 0.5;
}

std::optional<PageRGB> PageTheme::canvasColor() const
{
    switch (mode) {
    case PageThemeMode::off:
        return std::nullopt;
    case PageThemeMode::lightnessInvert:
        return PageRGB{0, 0, 0};
    case PageThemeMode::monochrome:
        return paperColor(palette);
    }
    return std::nullopt;
}

bool PageTheme::isDark() const
{
    switch (mode) {
    case PageThemeMode::off:
        return false;
    case PageThemeMode::lightnessInvert:
        return true;
    case PageThemeMode::monochrome:
        return qf::isDark(palette);
    }
    return false;
}

void PageTheme::filterOpaquePage(QImage& image) const
{
    if (mode == PageThemeMode::lightnessInvert && image.format() == QImage::Format_ARGB32_Premultiplied) {
        const PixelRows rows(image);
        forEachRowBand(rows.height, rows.width, [&rows](int begin, int end) {
            for (int y = begin; y < end; ++y)
                invertOpaqueRow(rows.row(y), rows.width);
        });
        return;
    }
    filterInPlace(image);
}

void PageTheme::filterInPlace(QImage& image) const
{
    if (mode == PageThemeMode::off || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Premultiplied pixels are unpremultiplied per pixel in mapRows; a plain ARGB32 image
    // must not be, so it goes through premultiplied form first.
    if (image.format() == QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    const PixelRows rows(image);
    if (mode == PageThemeMode::lightnessInvert) {
        forEachRowBand(rows.height, rows.width,
                       [&rows](int begin, int end) { mapRows(rows, begin, end, invertLightness); });
    } else {
        const InkPaperTable& table = inkPaperTable(palette);
        forEachRowBand(rows.height, rows.width, [&rows, &table](int begin, int end) {
            mapRows(rows, begin, end, [&table](std::uint32_t px) { return inkAndPaper(px, table); });
        });
    }
}

QImage PageTheme::paperAndInkFromGrey(const QImage& grey) const
{
    if (mode != PageThemeMode::monochrome || grey.format() != QImage::Format_Grayscale8 || grey.isNull())
        return {};
    QImage out = newPageImage(grey.size());
    if (out.isNull())
        return {};
    const InkPaperTable& table = inkPaperTable(palette);
    const PixelRows rows(out);
    const int width = rows.width;
    forEachRowBand(rows.height, width, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uchar* in = grey.constScanLine(y);
            std::uint32_t* row = rows.row(y);
            for (int x = 0; x < width; ++x)
                row[x] = 0xFF000000u | table.colour[in[x]];
        }
    });
    return out;
}

std::optional<QImage> PageTheme::filteredImage(const QImage& image) const
{
    if (image.isNull())
        return std::nullopt;
    if (mode == PageThemeMode::off)
        return image;
    QImage copy = image.copy();
    filterInPlace(copy);
    if (copy.isNull())
        return std::nullopt;
    return copy;
}

QColor PageTheme::backgroundColor() const
{
    QImage white(1, 1, QImage::Format_ARGB32_Premultiplied);
    white.fill(0xFFFFFFFFu);
    const std::optional<QImage> filtered = filteredImage(white);
    if (!filtered)
        return QColor(0, 0, 0);
    return QColor::fromRgb(filtered->pixel(0, 0));
}

PageTheme PageThemePreference::effectiveTheme(bool systemIsDark) const
{
    if (mode == PageThemeMode::off)
        return PageTheme::disabled();
    if (followsSystemAppearance && !systemIsDark)
        return PageTheme::disabled();
    return {mode, palette};
}

}  // namespace qf
