/*
 * Reads PNG files held in memory: the constructor gathers the properties, and the two decoding
 * methods produce RGBA pixels. Each of them starts a new libpng read from the first byte, so they
 * share only the properties and the file's bytes, which the reader borrows and which must outlive
 * it. Calls that can fail go through `guarded`, which turns libpng's longjmp into a C++ exception.
 * Results travel through a context pointer to objects in the caller's frame, which the jump leaves
 * intact.
 */
#include "VeltrinMedia/image/PNGReader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/EXIFOrientation.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// One libpng read over bytes in memory. libpng reports errors by longjmp, so every call into
// it happens inside `guarded`, whose frame holds no object with a destructor. A read of pixels
// is `stoppable`: a DecodeDeadline that passes stops it between two reads of data or two rows.
class PNGRead {
  public:
    // A constructor that throws gets no destructor call, so a failed allocation is cleaned up here
    // before the exception.
    explicit PNGRead(std::span<const std::uint8_t> file, bool stoppable = false)
        : file_(file), stoppable_(stoppable) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (!info_) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
        }
        png_set_read_fn(png_, this, readData);
        if (stoppable_)
            png_set_read_status_fn(png_, afterRow);
        // Lifts libpng's default limit of a million pixels a side to the largest value an int
        // holds, so the sides still fit the int fields of the properties.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    }
    ~PNGRead() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PNGRead(const PNGRead&) = delete;
    PNGRead& operator=(const PNGRead&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

    // Runs `step`; a libpng error inside it becomes our error, or the deadline's stop.
    void guarded(void (*step)(PNGRead&, void*), void* context) {
        if (run(step, context))
            return;
        // The jump carries no reason, so the deadline is asked again. A broken file that fails
        // after the deadline has passed is therefore reported as stopped, not as undecodable.
        if (stoppable_ && DecodeDeadline::hasPassed())
            throw DecodeDeadline::Stopped();
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    }

  private:
    // Holds the setjmp: a libpng error in `step` returns here a second time with a nonzero value.
    // The frame must still be active when the jump comes, so `step` is called from inside it.
    bool run(void (*step)(PNGRead&, void*), void* context) {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        step(*this, context);
        return true;
    }

    static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) {}
    static void stopAtDeadline(png_structp png) {
        // The io pointer is the PNGRead itself, set by png_set_read_fn. The stop is raised as a
        // libpng error because throwing from a callback would unwind through libpng's C frames.
        if (static_cast<PNGRead*>(png_get_io_ptr(png))->stoppable_ && DecodeDeadline::hasPassed())
            png_error(png, "stopped at the deadline");
    }
    static void afterRow(png_structp png, png_uint_32, int) { stopAtDeadline(png); }
    static void readData(png_structp png, png_bytep out, png_size_t count) {
        stopAtDeadline(png);
        auto* read = static_cast<PNGRead*>(png_get_io_ptr(png));
        // `position_` never passes the file's size, so the subtraction can't wrap, whereas adding
        // `count` to the position could.
        if (read->file_.size() - read->position_ < count)
            png_error(png, "unexpected end of file");
        std::memcpy(out, read->file_.data() + read->position_, count);
        read->position_ += count;
    }

    std::span<const std::uint8_t> file_;
    bool stoppable_;
    std::size_t position_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

void readInfo(PNGRead& read, void*) {
    png_read_info(read.png(), read.info());
}

// The profile belongs to libpng's info struct and goes with it, so it is copied out. A file
// without one leaves the string as it was.
void readProfile(PNGRead& read, void* context) {
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    if (png_get_iCCP(read.png(), read.info(), &name, &compression, &profile, &length))
        static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(profile), length);
}

// `rowBytes` is what the caller allocated for each row; the reading step checks it against
// libpng's own figure.
struct RowsRequest {
    bool sixteen;
    png_bytepp rows;
    std::size_t rowBytes;
};

// Expands every colour type to RGBA at 8 bits, or at 16 bits for 16-bit files.
void readRows(PNGRead& read, void* context) {
    auto* request = static_cast<RowsRequest*>(context);
    png_structp png = read.png();
    png_read_info(png, read.info());
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    // Files without transparency get an opaque alpha, so the output has four channels whatever the
    // colour type.
    png_set_add_alpha(png, request->sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
    // PNG stores 16-bit samples high byte first; the swap gives the little-endian order the
    // buffer's samples use.
    if (request->sixteen)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, read.info());
    // Must follow png_read_update_info, which works out the row size after the expansions. A
    // larger row than the caller allocated would be written past its end.
    if (png_get_rowbytes(png, read.info()) != request->rowBytes)
        png_error(png, "unexpected row size");
    png_read_image(png, request->rows);
    // Reading on to the end chunk tells a file cut short after its last row from a whole one.
    png_read_end(png, nullptr);
}

// Rows down to the region's last one, each read into `line` and its columns kept: the rows
// below are never decoded and no more than the region is held. An interlaced file, whose rows
// come in seven passes, is left to the whole decode.
struct RegionRequest {
    bool sixteen;
    PixelRegion region;
    PixelBuffer* pixels;
    std::vector<std::uint8_t> line;  // one whole row, allocated outside the jump's frame
    bool interlaced = false;
};

void readRegionRows(PNGRead& read, void* context) {
    auto* request = static_cast<RegionRequest*>(context);
    png_structp png = read.png();
    png_read_info(png, read.info());
    // Not an error: the step returns normally with the flag set, and the caller then chooses the
    // other path.
    if (png_get_interlace_type(png, read.info()) != PNG_INTERLACE_NONE) {
        request->interlaced = true;
        return;
    }
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, request->sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
    if (request->sixteen)
        png_set_swap(png);
    png_read_update_info(png, read.info());
    if (png_get_rowbytes(png, read.info()) != request->line.size())
        png_error(png, "unexpected row size");
    const auto& region = request->region;
    const auto offset = request->pixels->pixelBytes() * static_cast<std::size_t>(region.x);
    // Rows above the region are decoded too, since PNG's compression and filters build on earlier
    // data. For y = 100 and height = 50, rows 0 to 149 are read and the last 50 kept. Reading ends
    // there without png_read_end, so data missing further down goes unnoticed.
    for (int y = 0; y < region.y + region.height; ++y) {
        png_read_row(png, request->line.data(), nullptr);
        if (y >= region.y)
            std::memcpy(request->pixels->row(y - region.y), request->line.data() + offset,
                        request->pixels->rowBytes());
    }
}

}  // namespace

PNGReader::PNGReader(std::span<const std::uint8_t> file) : file_(file) {
    PNGRead read(file);
    read.guarded(readInfo, nullptr);
    png_uint_32 width, height;
    int depth, colourType;
    png_get_IHDR(read.png(), read.info(), &width, &height, &depth, &colourType, nullptr, nullptr,
                 nullptr);
    properties_.width = static_cast<int>(width);
    properties_.height = static_cast<int>(height);
    properties_.bitsPerComponent = depth;
    properties_.model = (colourType & PNG_COLOR_MASK_COLOR) ? ColourModel::rgb : ColourModel::gray;
    properties_.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    // A tRNS chunk gives transparency to palette, gray or RGB files whose colour type has no alpha
    // bit.
    properties_.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) ||
                           png_get_valid(read.png(), read.info(), PNG_INFO_tRNS);
    read.guarded(readProfile, &properties_.iccProfile);
    readChunks();
}

// Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data: length, type
// and checksum. It must run after `readInfo` has succeeded, which proves the file longer than the
// signature; with fewer than 8 bytes the unsigned subtraction would wrap.
void PNGReader::readChunks() {
    for (std::size_t at = 8; file_.size() - at >= 12;) {
        std::uint32_t length = bigEndian32(&file_[at]);
        const std::uint8_t* type = &file_[at + 4];
        const std::uint8_t* data = &file_[at + 8];
        // Keeps `at` within the file and the data readable; a chunk running past the end stops the
        // walk, keeping what was found so far.
        if (length > file_.size() - at - 12)
            break;
        // The frame count is the chunk's first four bytes. It is held between 1 and the largest
        // int, so a stated 0 counts as one image.
        if (std::memcmp(type, "acTL", 4) == 0 && length >= 4)
            frames_ = std::max<int>(
                1, static_cast<int>(std::min<std::uint32_t>(bigEndian32(data), 0x7fffffff)));
        if (std::memcmp(type, "cICP", 4) == 0 && length >= 2)
            properties_.usesBT2100Transfer = isBT2100Transfer(data[1]);
        if (std::memcmp(type, "eXIf", 4) == 0)
            properties_.orientation = exifOrientation({data, length}).value_or(1);
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += 12 + std::size_t(length);
    }
}

// The deadline is checked before the pixels are allocated, and then during the read because it is
// made stoppable.
PixelBuffer PNGReader::decode() const {
    DecodeDeadline::check();
    bool sixteen = properties_.bitsPerComponent == 16;
    auto pixels = PixelBuffer::make(properties_.width, properties_.height, 4, sixteen ? 2 : 1);
    std::vector<png_bytep> rows(static_cast<std::size_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        rows[static_cast<std::size_t>(y)] = pixels.row(y);
    RowsRequest request{sixteen, rows.data(), pixels.rowBytes()};
    PNGRead read(file_, true);
    read.guarded(readRows, &request);
    return pixels;
}

PixelBuffer PNGReader::decodeRegion(const PixelRegion& region) const {
    DecodeDeadline::check();
    const bool sixteen = properties_.bitsPerComponent == 16;
    auto pixels = PixelBuffer::make(region.width, region.height, 4, sixteen ? 2 : 1);
    // An empty region needs no read, so the file's pixel data isn't checked either.
    if (region.width < 1 || region.height < 1)
        return pixels;
    RegionRequest request{sixteen, region, &pixels,
                          std::vector<std::uint8_t>(pixels.pixelBytes() *
                                                    static_cast<std::size_t>(properties_.width))};
    PNGRead read(file_, true);
    read.guarded(readRegionRows, &request);
    // The buffer made above is dropped, and the base class produces the region instead.
    if (request.interlaced)
        return ImageReader::decodeRegion(region);
    return pixels;
}

}  // namespace veltrin
