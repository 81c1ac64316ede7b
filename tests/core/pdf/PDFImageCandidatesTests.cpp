/*
 * Gives hand-built object maps to PDFImageCandidates::scan and checks whether an image becomes a
 * candidate or is counted under a skip reason. plainJPEG makes an acceptable dictionary, a case
 * alters it, and withImage puts it among the objects that the altered entries refer to. One test
 * goes through img2pdf and the fixtures' view instead, so that the reference found by the scan
 * leads on to the JPEG header parser. The remaining tests hand that parser and the stream filter
 * decoder short byte strings, with no PDF around them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/pdf/PDFJPEGHeader.h"
#include "VeltrinCore/pdf/PDFStreamWrappers.h"

namespace veltrin {
namespace {

using nlohmann::json;

// The sizes sit exactly on the limits passed to scan: 64 is the smallest side allowed, and 64 x
// 10000 = 640,000 is the largest pixel count. Changing the width by one is therefore enough to
// leave the range, so a size here and the limits in the tests have to change together.
json plainJPEG() {
    return {{"/Subtype", "/Image"},
            {"/Width", 64},
            {"/Height", 10000},
            {"/BitsPerComponent", 8},
            {"/ColorSpace", "/DeviceRGB"},
            {"/Filter", "/DCTDecode"},
            {"/Length", 1000}};
}

// The image under test is 5 0 R. The other streams have no /Subtype, so they add neither a
// candidate nor a skip and serve only as targets: 6 0 R and 7 0 R give /N as 4 and 3, 8 0 R has a
// /Matte and 9 0 R has nothing.
json withImage(const json& dictionary) {
    return {{"obj:5 0 R", {{"stream", {{"dict", dictionary}}}}},
            {"obj:6 0 R", {{"stream", {{"dict", {{"/N", 4}}}}}}},
            {"obj:7 0 R", {{"stream", {{"dict", {{"/N", 3}}}}}}},
            {"obj:8 0 R", {{"stream", {{"dict", {{"/Matte", {0, 0, 0}}}}}}}},
            {"obj:9 0 R", {{"stream", {{"dict", json::object()}}}}}};
}

// Each case makes at most one change to the plain dictionary, so the reason must come from that
// change. At the size limits, width 63 is too small and width 65 gives 650,000 pixels, which is
// over. A width of 1e30, which no 64-bit integer holds, is filed as too small. The text "over 40
// MP" is a fixed label; the limit in force here is 640,000.
TEST(PDFImageCandidates, FilesEveryImageThatIsNotAPlainJPEG) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string reason;  // empty for a candidate
    } cases[] = {
        {"plain", [](json&) {}, ""},
        {"ASCII85 around DCT",
         [](json& d) {
             // A text encoding around the JPEG is accepted, because it can be taken off without
             // decoding the JPEG itself.
             d["/Filter"] = {"/ASCII85Decode", "/DCTDecode"};
         },
         ""},
        {"Flate around DCT",
         [](json& d) {
             // /DCTDecode is the last filter here as well, but Flate in front of it is enough to
             // refuse the image.
             d["/Filter"] = {"/FlateDecode", "/DCTDecode"};
         },
         "filter"},
        {"Flate after DCT",
         [](json& d) {
             // Filters are undone in array order, so /DCTDecode has to come last; here it does
             // not.
             d["/Filter"] = {"/DCTDecode", "/FlateDecode"};
         },
         "filter"},
        {"Flate and ASCII85",
         [](json& d) {
             // With no JPEG filter in the chain the reason is the lossless one, the same as for an
             // image without /Filter.
             d["/Filter"] = {"/FlateDecode", "/ASCII85Decode"};
         },
         "lossless (not in this slice)"},
        {"no filter", [](json& d) { d.erase("/Filter"); }, "lossless (not in this slice)"},
        {"a number in the filters",
         [](json& d) {
             // An entry that is not a name spoils the whole array, even after a valid /DCTDecode.
             d["/Filter"] = {"/DCTDecode", 3};
         },
         "filter"},
        {"CCITT", [](json& d) { d["/Filter"] = "/CCF"; }, "CCITT"},
        {"JPX", [](json& d) { d["/Filter"] = "/JPXDecode"; }, "JPX"},
        {"stencil", [](json& d) { d["/ImageMask"] = true; }, "stencil mask"},
        {"16-bit", [](json& d) { d["/BitsPerComponent"] = 16; }, "not 8-bit"},
        {"CMYK", [](json& d) { d["/ColorSpace"] = "/DeviceCMYK"; }, "colour space"},
        {"ICC with four",
         [](json& d) {
             // 6 0 R has /N 4, so the profile is refused just as /DeviceCMYK is.
             d["/ColorSpace"] = {"/ICCBased", "6 0 R"};
         },
         "colour space"},
        {"ICC with three",
         [](json& d) {
             // /N is looked up through the reference; 7 0 R has 3, which is accepted like
             // /DeviceRGB.
             d["/ColorSpace"] = {"/ICCBased", "7 0 R"};
         },
         ""},
        {"ICC in place",
         [](json& d) {
             // The same /N 3 written directly in the array is refused: the profile has to be a
             // reference to a stream.
             d["/ColorSpace"] = {"/ICCBased", {{"/N", 3}}};
         },
         "colour space"},
        {"default Decode", [](json& d) { d["/Decode"] = {0, 1, 0, 1, 0, 1}; }, ""},
        {"inverted Decode", [](json& d) { d["/Decode"] = {1, 0, 1, 0, 1, 0}; }, "Decode array"},
        {"short Decode",
         [](json& d) {
             // The pairs are the default 0 and 1, but there are two of them for three colour
             // components.
             d["/Decode"] = {0, 1, 0, 1};
         },
         "Decode array"},
        {"colour key", [](json& d) { d["/Mask"] = {0, 10, 0, 10, 0, 10}; }, "colour-key mask"},
        {"stencil through Mask", [](json& d) { d["/Mask"] = "9 0 R"; }, ""},
        {"Alternates", [](json& d) { d["/Alternates"] = json::array(); }, "Alternates or OPI"},
        {"null DecodeParms", [](json& d) { d["/DecodeParms"] = {nullptr}; }, ""},
        {"empty DecodeParms", [](json& d) { d["/DecodeParms"] = json::object(); }, "DecodeParms"},
        {"soft mask", [](json& d) { d["/SMask"] = "9 0 R"; }, ""},
        {"soft mask with Matte", [](json& d) { d["/SMask"] = "8 0 R"; }, "soft mask with Matte"},
        {"SMaskInData", [](json& d) { d["/SMaskInData"] = 0; }, "SMaskInData"},
        {"63 wide", [](json& d) { d["/Width"] = 63; }, "too small"},
        {"no height", [](json& d) { d.erase("/Height"); }, "too small"},
        {"a pixel over", [](json& d) { d["/Width"] = 65; }, "over 40 MP"},
        {"sides beyond 64 bits", [](json& d) { d["/Width"] = 1e30; }, "too small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dictionary for each case keeps the changes from adding up.
        auto dictionary = plainJPEG();
        c.change(dictionary);
        auto scan = PDFImageCandidates::scan(withImage(dictionary), 64, 640'000);
        if (c.reason.empty()) {
            ASSERT_EQ(scan.candidates.size(), 1u);
            EXPECT_EQ(scan.candidates[0].dictionary, dictionary);
            EXPECT_EQ(scan.candidates[0].hasSoftMask, dictionary.contains("/SMask"));
            continue;
        }
        EXPECT_TRUE(scan.candidates.empty());
        // One image, and the 1000 bytes that its /Length states.
        EXPECT_EQ(scan.skipped[c.reason], (PDFImageCandidates::Skipped{1, 1000}));
    }
}

// Scans three images in one map: 5 0 R, its soft mask 10 0 R, and an unrelated 2 0 R. By its own
// dictionary the mask would pass as a plain JPEG; it is kept out because 5 0 R names it in /SMask.
TEST(PDFImageCandidates, FilesMasksAndCountsStoredBytes) {
    auto objects = withImage(plainJPEG());
    objects["obj:5 0 R"]["stream"]["dict"]["/SMask"] = "10 0 R";
    auto mask = plainJPEG();
    // 10 0 R and 2 0 R both come from this dictionary. Without /Length an image is still filed,
    // with its stored bytes counted as 0.
    mask.erase("/Length");
    objects["obj:10 0 R"] = {{"stream", {{"dict", mask}}}};
    objects["obj:2 0 R"] = {{"stream", {{"dict", mask}}}};
    // The short name /DCT is accepted like /DCTDecode, and the candidate lists the filters as they
    // are spelled here.
    objects["obj:2 0 R"]["stream"]["dict"]["/Filter"] = {"/ASCII85Decode", "/DCT"};

    auto scan = PDFImageCandidates::scan(objects, 64, 640'000);
    ASSERT_EQ(scan.candidates.size(), 2u);
    EXPECT_EQ(scan.candidates[0].reference, "2 0 R");  // "obj:2 0 R" sorts after "obj:10 0 R"…
    EXPECT_EQ(scan.candidates[0].filters, (std::vector<std::string>{"/ASCII85Decode", "/DCT"}));
    EXPECT_EQ(scan.candidates[0].storedBytes, 0);
    EXPECT_EQ(scan.candidates[1].reference, "5 0 R");
    EXPECT_TRUE(scan.candidates[1].hasSoftMask);
    EXPECT_EQ(scan.skipped["a mask"], (PDFImageCandidates::Skipped{1, 0}));
    // The replacement dictionary keeps the image's description and its /SMask but leaves out
    // /Length, which belongs to the old data.
    EXPECT_EQ(scan.candidates[1].replacementDictionary(), json({{"/Subtype", "/Image"},
                                                                {"/Width", 64},
                                                                {"/Height", 10000},
                                                                {"/BitsPerComponent", 8},
                                                                {"/ColorSpace", "/DeviceRGB"},
                                                                {"/Filter", "/DCTDecode"},
                                                                {"/SMask", "10 0 R"}}));
}

// img2pdf embeds a JPEG as it is and stores the pixels of a PNG losslessly, so one document gives
// a candidate and the other a skip. The shorter side of 64 is again exactly at the limit.
TEST(PDFImageCandidates, FindsTheJPEGOfAnImg2pdfDocumentAndPassesOverItsPNG) {
    testing::TemporaryFolder folder;
    testing::writeTestImage(folder / "a.jpg", 96, 64);
    testing::writeTestImage(folder / "b.png", 96, 64);
    for (auto name : {"a.jpg", "b.png"}) {
        SCOPED_TRACE(name);
        auto pdf = folder / (std::string(name) + ".pdf");
        ASSERT_TRUE(testing::runQuietly({"img2pdf", (folder / name).string(), "-o", pdf.string()}));
        auto view = testing::viewOf(pdf, folder.path(), name);
        auto scan = PDFImageCandidates::scan(view.objects, 64, 40'000'000);
        if (std::string(name) == "b.png") {
            EXPECT_TRUE(scan.candidates.empty());
            EXPECT_EQ(scan.skipped["lossless (not in this slice)"].count, 1);
            continue;
        }
        ASSERT_EQ(scan.candidates.size(), 1u);
        const auto& candidate = scan.candidates[0];
        // The view's data is decoded to qpdf's generalized level, which leaves /DCTDecode in
        // place, so these bytes are still a complete JPEG for the parser.
        auto header = PDFJPEGHeader::parse(*view.contentOf(candidate.reference));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sampling, "420");
        EXPECT_EQ(std::make_pair(header->width, header->height), std::make_pair(96, 64));
    }
}

// A frame header segment C0 (or `marker`) of three components with the given sampling bytes.
std::vector<std::uint8_t> jpeg(std::uint8_t marker, std::vector<std::uint8_t> sampling) {
    // Start of image, then an application segment of length 4 (the two length bytes and two more),
    // which the parser must step over to reach the frame. The frame's marker is the byte at index
    // 9.
    std::vector<std::uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, marker};
    auto components = static_cast<std::uint8_t>(sampling.size());
    // The length counts itself: 2 length bytes, 1 of precision, 2 of height, 2 of width and 1 for
    // the component count make 8, plus 3 per component, so 17 for three. Height comes before
    // width: 0x40 is 64 high and 0x60 is 96 wide.
    std::vector<std::uint8_t> frame{
        0x00, static_cast<std::uint8_t>(8 + 3 * components), 8, 0x00, 0x40, 0x00, 0x60, components};
    // Each component is its number from 1, a sampling byte with the horizontal factor in the high
    // half and the vertical one in the low half, and quantization table 0.
    for (std::uint8_t k = 0; k < components; ++k)
        frame.insert(frame.end(), {static_cast<std::uint8_t>(k + 1), sampling[k], 0});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // The end marker follows at once; there is no scan, so the header must be readable without
    // image data.
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

// Sampling is named from the first component's factors while the other two are 1x1: 0x22 gives
// 420, 0x21 gives 422 and 0x12 gives 440. A second component of 0x22, or a fourth component,
// leaves the sampling empty, but the header itself is still returned with its size and precision.
TEST(PDFJPEGHeader, ReadsTheFirstFrameHeader) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> sampling;
        bool progressive;
    } cases[] = {
        {"4:2:0", jpeg(0xC0, {0x22, 0x11, 0x11}), "420", false},
        {"4:4:4 progressive", jpeg(0xC2, {0x11, 0x11, 0x11}), "444", true},
        {"4:2:2", jpeg(0xC1, {0x21, 0x11, 0x11}), "422", false},
        {"4:4:0", jpeg(0xC0, {0x12, 0x11, 0x11}), "440", false},
        {"chroma 2x2 too", jpeg(0xC0, {0x22, 0x22, 0x11}), std::nullopt, false},
        {"four components", jpeg(0xC0, {0x11, 0x11, 0x11, 0x11}), std::nullopt, false},
        {"lossless frame", jpeg(0xC6, {0x11, 0x11, 0x11}), "444", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = PDFJPEGHeader::parse(c.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sampling, c.sampling);
        EXPECT_EQ(header->progressive, c.progressive);
        EXPECT_EQ(std::make_pair(header->width, header->height), std::make_pair(0x60, 0x40));
        EXPECT_EQ(header->precision, 8);
    }
    // Index 9 is the frame marker, and 0xDA makes it a start of scan, so a scan comes before any
    // frame header.
    auto scanFirst = jpeg(0xC0, {0x22, 0x11, 0x11});
    scanFirst[9] = 0xDA;
    // The others end before a frame, do not begin with 0xFF, or hold a frame segment that claims
    // 0x40 bytes and has far fewer.
    for (const auto& unreadable :
         std::vector<std::vector<std::uint8_t>>{{0xFF, 0xD8, 0xFF, 0xD9},
                                                {0x00, 0xD8, 0xFF, 0xC0, 0x00},
                                                scanFirst,
                                                {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x40, 0x08}})
        EXPECT_EQ(PDFJPEGHeader::parse(unreadable), std::nullopt);
}

// Returns the decoded bytes as a string, so that cases can be written as text and zero bytes still
// compare, or nullopt when the decoder refuses the input.
std::optional<std::string> decoded(const std::string& text, std::vector<std::string> filters) {
    auto result = PDFStreamWrappers::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), filters);
    return result ? std::optional<std::string>(std::string(result->begin(), result->end()))
                  : std::nullopt;
}

// In ASCII85 five digits give four bytes, and z stands for four zero bytes but only between
// groups. A final group of two digits gives one byte (DZ is the "o" of Hello), while a single
// digit gives none and is refused. In hex a missing last digit counts as 0, so "4 1 4>" is 0x41
// 0x40.
TEST(PDFStreamWrappers, RemovesTextEncodings) {
    struct Case {
        const char* name;
        std::string text;
        // Removed in list order: the hex text 38 37 63 55 52 7E 3E becomes 87cUR~>, and ASCII85
        // turns that into Hell. An empty list returns the input, and /LZWDecode is refused.
        std::vector<std::string> filters;
        std::optional<std::string> data;
    } cases[] = {
        {"ASCII85", "87cURD_*#4DfTZ)~>", {"/A85"}, "Hello, World"},
        {"ASCII85 with bracket", " \n<~87cURD_*#4DfTZ)~>", {"/ASCII85Decode"}, "Hello, World"},
        {"z between groups", "87cURzD_*#4~>", {"/A85"}, std::string("Hell\0\0\0\0o, W", 12)},
        {"z inside a group", "87zcUR~>", {"/A85"}, std::nullopt},
        {"a final partial group", "87cURDZ~>", {"/A85"}, "Hello"},
        {"a final digit alone", "87cURD~>", {"/A85"}, std::nullopt},
        {"beyond u", "87cU{D~>", {"/A85"}, std::nullopt},
        {"hex with spaces", "4 1 4>", {"/AHx"}, "\x41\x40"},
        {"hex with G", "4G>", {"/ASCIIHexDecode"}, std::nullopt},
        {"hex then ASCII85", "38 37 63 55 52 7E 3E", {"/AHx", "/A85"}, "Hell"},
        {"LZW", "abc", {"/LZWDecode"}, std::nullopt},
        {"nothing to remove", "abc", {}, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.text, c.filters), c.data);
    }
}

}  // namespace
}  // namespace veltrin
