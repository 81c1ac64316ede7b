#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin::testing {

// A JPEG job over a real photograph: scikit-image's coffee (600 × 400) saved by mozjpeg at
// quality 95 as the working copy, with the job's helpers in a folder of the test's own, so a
// test can replace or leave out any of them.
class JPEGJob : public ::testing::Test {
  protected:
    static inline const std::filesystem::path shipped = VELTRIN_TEST_ROOT "/Helpers";
    static inline const std::filesystem::path photograph =
        "/usr/lib/python3/dist-packages/skimage/data/coffee.png";

    void SetUp() override {
        if (!std::filesystem::exists(photograph))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
        for (const char* name : {"cjpeg", "djpeg", "ssimulacra2"})
            std::filesystem::copy_file(shipped / name, helpers / name);
        auto pixels = ImageSource::open(photograph).decodeRGBA8();
        reference = {pixels.width, pixels.height, "", false};
        PPMFile::write(pixels.bytes, pixels.width, pixels.height, scratch / "photo.ppm");
        ASSERT_EQ(
            run("cjpeg", {"-quality", "95", "-outfile", (scratch / "source-copy.jpg").string(),
                          (scratch / "photo.ppm").string()}),
            0);
        std::filesystem::remove(scratch / "photo.ppm");
    }

    JobContext& job() {
        if (!job_)
            job_.emplace(
                WorkerRequest::make((scratch / "photo.jpg").string(), scratch.path().string()),
                CompressorFlows::built(), helpers.path());
        return *job_;
    }

    // Ends the job; the next one, on the same scratch folder, reads the worker's settings anew.
    void restartJob() { job_.reset(); }

    // The shipped tool's exit status; -1 when it did not exit on its own.
    int run(const std::string& tool, const std::vector<std::string>& arguments) {
        const auto ending = job().tools().toolAt(shipped / tool, arguments);
        return ending.kind == ProcessEnding::Kind::exited ? ending.value : -1;
    }

    // Stages the reference pixels as the job's source preparation does.
    void stageReference() {
        ASSERT_EQ(run("djpeg", {"-rgb", "-outfile", (scratch / "jpeg-source.ppm").string(),
                                job().input().string()}),
                  0);
    }

    // The working copy re-encoded by mozjpeg at `quality`.
    std::filesystem::path encoded(int quality, const std::string& name) {
        auto ppm = scratch / "encode-input.ppm";
        run("djpeg", {"-rgb", "-outfile", ppm.string(), job().input().string()});
        auto output = scratch / name;
        run("cjpeg",
            {"-quality", std::to_string(quality), "-outfile", output.string(), ppm.string()});
        std::filesystem::remove(ppm);
        return output;
    }

    std::vector<std::string> scratchFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryFolder scratch;
    TemporaryFolder helpers;
    JPEGReference reference;
    // What the JPEG steps under test share, as the flow that runs them keeps it.
    JPEGFlowState flow;

  private:
    std::optional<Compressor> job_;
};

}  // namespace veltrin::testing
