#include "passes/picture_stats.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/encode_error.h"

namespace vomex {
namespace {

constexpr double kEqualPlanesDb = 99.99;
// Room for one row: two numbers, a letter, bits, quantizer and PSNR.
constexpr std::size_t kRowBytes = 128;

void write_all(const PictureStats& stats, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(stats.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw write_failure("can't write stats file " + stats.name + ": " +
                                std::strerror(n < 0 ? errno : EIO));
        }
        done += static_cast<std::size_t>(n);
    }
}

char type_letter(PictureType type) {
    return type == PictureType::I ? 'I' : type == PictureType::P ? 'P' : 'B';
}

}  // namespace

double plane_psnr_db(const std::uint8_t* a, const std::uint8_t* b, std::int64_t samples) {
    std::int64_t squared = 0;
    for (std::int64_t i = 0; i < samples; ++i) {
        const int d = int{a[i]} - int{b[i]};
        squared += d * d;
    }
    if (squared == 0 || samples <= 0) return kEqualPlanesDb;
    const double mse = static_cast<double>(squared) / static_cast<double>(samples);
    return std::min(10.0 * std::log10(255.0 * 255.0 / mse), kEqualPlanesDb);
}

void start_picture_stats(PictureStats& stats) {
    stats.text.reserve(kMaxGroupLength * kRowBytes);
    if (stats.fd >= 0) write_all(stats, kPictureStatsHeader);
}

void record_group_pictures(PassContext& pass, PictureStats& stats, const GroupStructure& group,
                           const GroupCoding& coding) {
    if (!writes_stream(pass) || (stats.fd < 0 && !stats.with_psnr)) return;
    const std::int64_t first = pass.counters.pictures_coded - group.n;
    const std::int64_t luma = std::int64_t{pass.settings.width} * pass.settings.height;
    stats.text.clear();
    for (int k = 0; k < group.n; ++k) {
        const GroupPicture& picture = group.coded(k);
        char psnr[24] = "";
        if (stats.with_psnr) {
            const auto source = pass.coder.picture_planes(picture.slot(), PreviewMode::source);
            const auto coded = pass.coder.picture_planes(picture.slot(), PreviewMode::coded);
            if (source && coded) {
                const double db = plane_psnr_db(source->y, coded->y, luma);
                stats.psnr_sum += db;
                ++stats.psnr_pictures;
                std::snprintf(psnr, sizeof psnr, "%.2f", db);
            }
        }
        char row[kRowBytes];
        std::snprintf(row, sizeof row, "%lld,%lld,%c,%d,%.2f,%s\n",
                      static_cast<long long>(first + picture.display),
                      static_cast<long long>(first + k), type_letter(picture.type),
                      static_cast<int>(coding.bits[k]), coding.quant[k], psnr);
        stats.text.append(row);
    }
    if (stats.fd >= 0) write_all(stats, stats.text);
}

}  // namespace vomex
