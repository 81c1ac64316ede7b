#include "VeltrinMedia/image/JPEGReader.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/EXIFOrientation.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

namespace {

// The most scans a JPEG may have. Encoders write about ten (cjpeg, jpegtran and mozjpeg, with
// or without -progressive, write at most eleven); a decoder passes over the whole picture again
// for each, so a file of thousands is made only to hold its reader.
constexpr int mostScans = 500;

// One libjpeg decompression over bytes in memory. libjpeg reports errors by calling
// error_exit, which longjmps back into `guarded`; its frame holds no object with a destructor.
// Its progress monitor, which libjpeg calls between rows and, while it reads a multi-scan file
// before the first row, between the rows of each scan, ends it past mostScans and, for a
// decompression of pixels that is `stoppable`, once a DecodeDeadline has passed.
class JPEGRead {
  public:
    explicit JPEGRead(std::span<const std::uint8_t> file, bool stoppable = false) {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = onError;
        errors_.manager.emit_message = onMessage;
        jpeg_create_decompress(&info_);
        progress_.manager.progress_monitor = onProgress;
        progress_.stoppable = stoppable;
        info_.progress = &progress_.manager;
        jpeg_mem_src(&info_, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xffff);
        jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xffff);
    }
    ~JPEGRead() { jpeg_destroy_decompress(&info_); }
    JPEGRead(const JPEGRead&) = delete;
    JPEGRead& operator=(const JPEGRead&) = delete;

    jpeg_decompress_struct& info() { return info_; }

    void guarded(void (*step)(jpeg_decompress_struct&, void*), void* context) {
        if (run(step, context))
            return;
        if (progress_.stoppable && DecodeDeadline::hasPassed())
            throw DecodeDeadline::Stopped();
        if (errors_.manager.msg_code == JERR_OUT_OF_MEMORY)
            throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    }

  private:
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };
    struct Progress {
        jpeg_progress_mgr manager;
        bool stoppable;
    };

    bool run(void (*step)(jpeg_decompress_struct&, void*), void* context) {
        if (setjmp(errors_.jump))
            return false;
        step(info_, context);
        return true;
    }

    static void onError(j_common_ptr info) {
        std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
    }
    // Warnings pass, except the one that says the data ended early: libjpeg would go on and
    // pad the picture.
    static void onMessage(j_common_ptr info, int level) {
        if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            onError(info);
    }
    // The error's code does not matter: the reader tells a stop by the deadline itself.
    static void onProgress(j_common_ptr info) {
        const auto* progress = reinterpret_cast<const Progress*>(info->progress);
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > mostScans ||
            (progress->stoppable && DecodeDeadline::hasPassed()))
            ERREXIT(info, JERR_NOTIMPL);
    }

    Errors errors_{};
    Progress progress_{};
    jpeg_decompress_struct info_{};
};

void readHeader(jpeg_decompress_struct& info, void*) {
    jpeg_read_header(&info, TRUE);
}

void readProfile(jpeg_decompress_struct& info, void* context) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&info, &profile, &length)) {
        static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(profile), length);
        std::free(profile);
    }
}

std::optional<int> orientationOf(jpeg_decompress_struct& info) {
    for (auto* marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exifOrientation({marker->data, marker->data_length});
    }
    return std::nullopt;
}

void chooseOutput(jpeg_decompress_struct& info) {
    bool ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = ink ? JCS_CMYK : JCS_EXT_RGBA;
}

// The header and the output size at a scale of `eighths`/8.
void readScaledHeader(jpeg_decompress_struct& info, void* context) {
    jpeg_read_header(&info, TRUE);
    chooseOutput(info);
    info.scale_num = static_cast<unsigned int>(*static_cast<int*>(context));
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
}

struct Rows {
    std::vector<JSAMPROW> pointers;
    JDIMENSION width;
};

// After readScaledHeader, on the same decompression.
void readRows(jpeg_decompress_struct& info, void* context) {
    auto* rows = static_cast<Rows*>(context);
    jpeg_start_decompress(&info);
    if (info.output_height != rows->pointers.size() || info.output_width != rows->width)
        ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, &rows->pointers[info.output_scanline],
                            info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
}

// Rows `region.y` … of the columns the region needs: libjpeg-turbo widens the columns to whole
// blocks, skips the rows above and stops below, so only about the region is decoded.
struct RegionRows {
    PixelRegion region;
    PixelBuffer* pixels;
    std::vector<JSAMPLE> line;  // one whole row, allocated outside the jump's frame
};

void readRegion(jpeg_decompress_struct& info, void* context) {
    auto* rows = static_cast<RegionRows*>(context);
    const auto& region = rows->region;
    jpeg_read_header(&info, TRUE);
    chooseOutput(info);
    jpeg_start_decompress(&info);
    // One block column more on the right where the image goes on, so the upsampling of the
    // region's last columns sees their real neighbours rather than a cut edge.
    auto left = static_cast<JDIMENSION>(region.x);
    auto width = std::min(static_cast<JDIMENSION>(region.width + 16),
                          info.output_width - static_cast<JDIMENSION>(region.x));
    jpeg_crop_scanline(&info, &left, &width);
    jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(region.y));
    const auto offset = (static_cast<std::size_t>(region.x) - left) * 4;
    for (int y = 0; y < region.height; ++y) {
        JSAMPROW row = rows->line.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            ERREXIT(&info, JERR_INPUT_EOF);
        std::memcpy(rows->pixels->row(y), rows->line.data() + offset, rows->pixels->rowBytes());
    }
    jpeg_abort_decompress(&info);
}

// Adobe writes CMYK JPEGs with inverted ink values, which is what almost every CMYK JPEG is;
// without a profile conversion this is the plain approximation of their colours.
void inkToRGBA(PixelBuffer& pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 4) {
        std::uint8_t* p = &pixels.bytes[i];
        int k = inverted ? p[3] : 255 - p[3];
        for (int c = 0; c < 3; ++c) {
            int ink = inverted ? p[c] : 255 - p[c];
            p[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        p[3] = 255;
    }
}

}  // namespace

JPEGReader::JPEGReader(std::span<const std::uint8_t> file) : file_(file) {
    JPEGRead read(file);
    read.guarded(readHeader, nullptr);
    auto& info = read.info();
    properties_.width = static_cast<int>(info.image_width);
    properties_.height = static_cast<int>(info.image_height);
    properties_.bitsPerComponent = info.data_precision;
    if (info.jpeg_color_space == JCS_GRAYSCALE)
        properties_.model = ColourModel::gray;
    else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        properties_.model = ColourModel::cmyk;
    properties_.orientation = orientationOf(info).value_or(1);
    read.guarded(readProfile, &properties_.iccProfile);
}

PixelBuffer JPEGReader::decode() const {
    return decodeScaled(8);
}

PixelBuffer JPEGReader::decodeReduced(int longEdge) const {
    const auto longSide = std::int64_t(std::max(properties_.width, properties_.height));
    int eighths = 1;
    // Exactly at least the wanted scale, so neither side needs enlarging afterwards.
    while (eighths < 8 && longSide * eighths < std::int64_t(longEdge) * 8)
        ++eighths;
    return decodeScaled(eighths);
}

PixelBuffer JPEGReader::decodeScaled(int eighths) const {
    DecodeDeadline::check();
    JPEGRead read(file_, true);
    read.guarded(readScaledHeader, &eighths);
    const auto& info = read.info();
    auto pixels = PixelBuffer::make(static_cast<int>(info.output_width),
                                    static_cast<int>(info.output_height), 4, 1);
    Rows rows{{}, info.output_width};
    for (int y = 0; y < pixels.height; ++y)
        rows.pointers.push_back(pixels.row(y));
    read.guarded(readRows, &rows);
    if (properties_.model == ColourModel::cmyk)
        inkToRGBA(pixels, read.info().saw_Adobe_marker);
    return pixels;
}

PixelBuffer JPEGReader::decodeRegion(const PixelRegion& region) const {
    auto pixels = PixelBuffer::make(region.width, region.height, 4, 1);
    if (region.width < 1 || region.height < 1)
        return pixels;
    DecodeDeadline::check();
    RegionRows rows{region, &pixels, std::vector<JSAMPLE>(std::size_t(properties_.width) * 4)};
    JPEGRead read(file_, true);
    read.guarded(readRegion, &rows);
    if (properties_.model == ColourModel::cmyk)
        inkToRGBA(pixels, read.info().saw_Adobe_marker);
    return pixels;
}

}  // namespace veltrin
