/*
 * Binds each kind of job to the function that carries it out, filling all four slots of the table
 * through which the job core starts its flows.
 */
#include "VeltrinWorker/job/CompressorFlows.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinWorker/image/FormatConversion.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/pdf/PDFJob.h"
#include "VeltrinWorker/video/VideoJob.h"

namespace veltrin {

CompressorFlows CompressorFlows::built() {
    CompressorFlows flows;
    flows.image = veltrin::image;
    flows.convert = veltrin::convert;
    flows.pdf = veltrin::pdf;
    flows.video = veltrin::video;
    return flows;
}

}  // namespace veltrin
