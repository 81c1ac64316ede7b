#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/quality/SSIM.h"

namespace veltrin {

class JobContext;

// The judge protocol of the image searches. The caller takes the judge from pinnedJudge() and
// the crops from ModernQualitySearch::judgeCrops, writes the reference crops once with
// writeCrops(…, "judge-reference"), then calls judged() once per candidate with the same size
// and crops. The files have fixed names in the job's scratch folder, so one judged search runs
// at a time per folder; the search removes the crop files when it is done.

// Decodes the image file (a PNG, JPEG, WebP, AVIF or HEIC through the image layer, or a binary
// PPM) and writes crop i as "<prefix>-<i>.ppm" in the scratch folder, replacing any file there.
// Alpha is composited over black; 8-bit RGB images keep their bytes, others are drawn in sRGB.
// Throws "Output image validation failed." when the file holds no readable image of `width` ×
// `height`, and the write's SystemError at once (crops already written stay). Every crop must
// lie inside the image.
void writeCrops(const JobContext& job, const std::filesystem::path& image, int width, int height,
                std::span<const SSIM::Window> crops, const std::string& prefix);

// The worst butteraugli distance of the candidate over the crops, judged by the program at
// `judge`; nothing when the smaller side is under 8 pixels (nothing runs then), when the judge
// fails on a crop (the rest are not judged) or its report does not start with a finite number.
// The candidate is decoded with dwebp, avifdec or djpeg; a missing decoder throws its lookup
// error, a failing one "Output image validation failed.". The decoded file and the report are
// removed on every way out; the candidate crops stay for the search's clean-up.
std::optional<double> judged(const JobContext& job, ModernQualitySearch::Codec codec,
                             const std::filesystem::path& candidate,
                             const std::filesystem::path& judge, int width, int height,
                             std::span<const SSIM::Window> crops);

namespace JudgeProtocol {

// Expected resident bytes of a judge run per pixel it compares, measured (peak resident size) on
// crops of 2.3 megapixels: about 59 for our butteraugli_main (Debian's libjxl 0.7 build took
// 254), 36 for ssimulacra2. They weigh the runs admitted at once (judgeRunGate).
inline constexpr std::int64_t butteraugliBytesPerPixel = 61;
inline constexpr std::int64_t ssimulacra2BytesPerPixel = 37;

// The worst distance the judge at `judge` gives over the crop pairs already written as
// "judge-reference-<i>.ppm" and "judge-candidate-<i>.ppm". The crops are judged at once as a
// gate of judgeRunBudget admits them, each reporting to `report` with "-<i>" before its
// extension (removed afterwards), on the threads the gate grants; every run ends at `until`.
// Nothing when any crop fails, runs past `until` or its report does not start with a finite number
// (crops not started by then are not judged); an unreadable report throws.
std::optional<double> judgeWrittenCrops(const JobContext& job, const std::filesystem::path& judge,
                                        std::span<const SSIM::Window> crops,
                                        const std::filesystem::path& report,
                                        std::optional<Clock::TimePoint> until = std::nullopt);

// The worst of the distances, starting from 0; nothing when any is absent.
std::optional<double> worstDistance(const std::vector<std::optional<double>>& distances);

// The distance the butteraugli judge at `judge` gives for crop pair `index`
// ("judge-reference-<index>.ppm" and "judge-candidate-<index>.ppm"), computed on `threads`
// threads where the judge takes a thread count, its report going to `report`; nothing when it
// fails, runs past `until` or its report does not start with a finite number. An unreadable report
// throws. Runs of different crops with different reports may go on at once. `candidates` names the
// candidate crops' prefix when they were written under another one.
std::optional<double> judgeCrop(const JobContext& job, const std::filesystem::path& judge,
                                std::size_t index, int threads, const std::filesystem::path& report,
                                std::optional<Clock::TimePoint> until = std::nullopt,
                                std::string_view candidates = "judge-candidate");

// "<prefix>-<index>.ppm".
std::string cropFileName(std::string_view prefix, std::size_t index);

// The distance a judge's report gives: its first non-empty line, without spaces and tabs at
// either end, read whole as a finite decimal number; nothing otherwise.
std::optional<double> reportDistance(std::string_view report);

}  // namespace JudgeProtocol

}  // namespace veltrin
