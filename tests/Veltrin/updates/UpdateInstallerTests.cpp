/*
 * Installs updates into a temporary folder and checks that each one either takes effect whole or
 * leaves the folder as it was. A fixture test serves an archive with a feed announcing it, parses
 * the feed into an item as a client would, and passes that item to the installer with the public
 * key. Refusals are followed by a look at the folder, and often by a check that extraction never
 * began. The tests at the end cover the feed parser, the key parser and the detection of an
 * updatable install on their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "HttpsFixture.h"
#include "UpdateArchives.h"
#include "Veltrin/updates/Appcast.h"
#include "Veltrin/updates/HttpsTransfer.h"
#include "Veltrin/updates/SelfInstall.h"
#include "Veltrin/updates/UpdateInstaller.h"
#include "Veltrin/updates/UpdateSignature.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

// A self-contained install of version 1.0 (build 40) in a temporary folder, a loopback feed
// and a key pair; verbs serve releases and run the installer.
class UpdateInstallerTest : public testing::Test {
  protected:
    void SetUp() override { test::makeInstall(base()); }

    fs::path base() const { return fs::path(folder_.path().toStdString()) / "opt" / "veltrin"; }
    HttpsTransfer transfer() const { return HttpsTransfer({server_.certificate(), 30, 30, true}); }

    // Serves an archive and a feed announcing it with the given signature.
    AppcastItem serve(const std::vector<ArchiveEntry>& entries, const test::SigningKey& signer,
                      long long build = 42) {
        const auto archive = test::tarGz(entries);
        server_.put("files/veltrin-2.1.tar.gz", archive);
        server_.put("appcast.xml", test::appcast(server_.url("/files/veltrin-2.1.tar.gz"), archive,
                                                 signer.signRelease(archive, build), build));
        const auto items = Appcast::parse(transfer().fetch(server_.url("/appcast.xml"), 1 << 20));
        EXPECT_EQ(items.size(), 1u);
        return items.at(0);
    }

    // Finds the install anew each time and always verifies with key_, whoever signed. The
    // installed build is fixed at 40, so the default offer of 42 counts as newer.
    void install(const AppcastItem& item) {
        installUpdate(item, 40, *SelfInstall::of(base() / "1.0" / "Veltrin"),
                      *UpdatePublicKey::parse(key_.publicBase64()), transfer(), events_);
    }

    // Only the running version and its link are in the base folder.
    void expectUntouched() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base()))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared. Any leftover download or half-extracted folder would show up here as an extra
        // name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"1.0", "current"}));
        EXPECT_EQ(fs::read_symlink(base() / "current"), "1.0");
    }

    QTemporaryDir folder_;
    test::HttpsFixture server_;
    test::SigningKey key_;
    // Stays empty unless extraction reports progress, which lets the tests tell a refusal before
    // unpacking from one during it.
    std::vector<double> extraction_;
    std::uint64_t received_ = 0;
    // The received callback is given the size of each piece and not a running total, so the pieces
    // are added up.
    InstallEvents events_{[](std::uint64_t) {}, [this](std::uint64_t n) { received_ += n; },
                          [this](double x) { extraction_.push_back(x); }};
};

TEST_F(UpdateInstallerTest, InstallsBesideCurrentAndSwitchesTheLink) {
    const auto item = serve(test::releaseEntries("2.1"), key_);
    EXPECT_EQ(item.notes, "Faster <b>PDFs</b>.");
    // Taken before the install, to show that an object made by the old version still gives a
    // relaunch path that leads to the new one.
    const auto running = SelfInstall::of(base() / "1.0" / "Veltrin");
    install(item);
    EXPECT_EQ(fs::read_symlink(base() / "current"), "2.1");
    // The old version stays on disk, because the program doing the update is still running from
    // it.
    EXPECT_TRUE(fs::exists(base() / "1.0" / "Veltrin"));
    EXPECT_EQ(running->relaunchProgram(), base() / "current" / "Veltrin");
    struct stat program {};
    ASSERT_EQ(::stat((base() / "current" / "Veltrin").c_str(), &program), 0);
    // The executable bit has to survive unpacking, or the new version could not be started.
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    EXPECT_EQ(fs::read_symlink(base() / "2.1" / "Helpers" / "worker-link"), "VeltrinWorker");
    EXPECT_EQ(received_, fs::file_size(server_.folder() / "files" / "veltrin-2.1.tar.gz"));
    ASSERT_FALSE(extraction_.empty());
    EXPECT_DOUBLE_EQ(extraction_.back(), 1.0);
    // The three entries are 1.0, 2.1 and current, so no working files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator()), 3);
}

TEST_F(UpdateInstallerTest, RefusesBadSignaturesBeforeExtracting) {
    const test::SigningKey stranger;
    const auto signedByStranger = serve(test::releaseEntries("2.1"), stranger);
    EXPECT_THROW(install(signedByStranger), VeltrinError);
    expectUntouched();
    EXPECT_TRUE(extraction_.empty());
    // Changes the signature alone, so address, length and hash still match the archive served and
    // only the signature can cause the refusal.
    auto unsignedItem = signedByStranger;
    unsignedItem.signature = "bm90IGEgc2lnbmF0dXJl";
    EXPECT_THROW(install(unsignedItem), VeltrinError);
    expectUntouched();
}

TEST_F(UpdateInstallerTest, RefusesArchivesReachingOutside) {
    // The archives are signed with the right key, so only the checks on their entries can stop
    // them. Most have an ordinary program entry as well, to rule out a refusal for a missing
    // program. In the sixth, `up` leads from a/b/c to the top of the release, so the three steps
    // that follow it in `out` climb out of it, while read as text they would end in a.
    const std::vector<ArchiveEntry> hostile[] = {
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755}, {"../escaped", "x"}},
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755}, {"Helpers/../../escaped", "x"}},
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755}, {"/tmp/veltrin-absolute", "x"}},
        {{"out", "../../..", ArchiveEntry::Kind::link}, {"Veltrin", "x"}},
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755},
         {"root", "/", ArchiveEntry::Kind::link},
         {"root/tmp/veltrin-through-link", "x"}},
        // Each text stays inside; read through `up`, `out` leads three folders above.
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755},
         {"a/b/c/up", "../../..", ArchiveEntry::Kind::link},
         {"a/b/c/out", "up/../../..", ArchiveEntry::Kind::link}},
        // Leads nowhere yet: where it would lead cannot be told.
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755},
         {"dangling", "missing/../..", ArchiveEntry::Kind::link}},
        // A link that stays inside, then a file written through it.
        {{"Veltrin", "x", ArchiveEntry::Kind::file, 0755},
         {"Helpers", "", ArchiveEntry::Kind::folder},
         {"tools", "Helpers", ArchiveEntry::Kind::link},
         {"tools/through-link", "x"}},
    };
    for (const auto& entries : hostile) {
        SCOPED_TRACE(entries.back().name);
        EXPECT_THROW(install(serve(entries, key_)), VeltrinError);
        expectUntouched();
    }
    // From the release folder, one step up lands beside the versions, where expectUntouched looks;
    // this checks the folder above that.
    EXPECT_FALSE(fs::exists(base().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/veltrin-absolute"));
}

// Whoever controls the update host can serve any feed and any file, but cannot sign: an
// announcement differing from what was signed is refused before its archive is read.
TEST_F(UpdateInstallerTest, RefusesAnnouncementsTheSignatureDoesNotCover) {
    const auto archive = test::tarGz(test::releaseEntries("2.1"));
    auto altered = archive;
    // XOR with a value other than zero is certain to change the byte, and the length stays the
    // same, so comparing lengths could not notice it.
    altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        std::string signature;
        long long build;
        std::string version;
        std::string served;
    };
    // In the first two cases the archive is the signed one and only a number differs: signed as
    // build 41 but announced as 42, or signed as 2.0 but announced as 2.1. In the third the
    // announcement is right and the file served is not.
    const Case cases[] = {
        {"an older release offered as a newer build", key_.signRelease(archive, 41), 42, "2.1",
         archive},
        {"a release offered under another version", key_.signRelease(archive, 42, "2.0"), 42, "2.1",
         archive},
        {"another archive of the same length", key_.signRelease(archive), 42, "2.1", altered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.put("files/veltrin-2.1.tar.gz", c.served);
        // The feed is made from the unaltered archive in each case, so its length and hash
        // describe that one even when other bytes are served.
        server_.put("appcast.xml", test::appcast(server_.url("/files/veltrin-2.1.tar.gz"), archive,
                                                 c.signature, c.build, c.version));
        const auto items = Appcast::parse(transfer().fetch(server_.url("/appcast.xml"), 1 << 20));
        ASSERT_EQ(items.size(), 1u);
        // Cleared in each round, so that progress from one case cannot be blamed on the next.
        extraction_.clear();
        EXPECT_THROW(install(items[0]), VeltrinError);
        EXPECT_TRUE(extraction_.empty());
        expectUntouched();
    }
}

TEST_F(UpdateInstallerTest, RefusesShortDownloadsOlderBuildsAndArchivesWithoutTheProgram) {
    auto item = serve(test::releaseEntries("2.1"), key_);
    auto longer = item;
    // The announced length has to match exactly: ten bytes more than were sent and ten bytes fewer
    // are both refused, though the archive itself is complete.
    longer.length += 10;
    EXPECT_THROW(install(longer), VeltrinError);
    expectUntouched();
    auto shorter = item;
    shorter.length -= 10;
    EXPECT_THROW(install(shorter), VeltrinError);
    expectUntouched();
    // Build 40 is already installed. An equal build is no update, even when its signature is
    // right.
    EXPECT_THROW(install(serve(test::releaseEntries("2.1"), key_, 40)), VeltrinError);
    expectUntouched();
    // Signed and well formed, but without the program at the top there would be nothing for the
    // current link to start.
    EXPECT_THROW(install(serve({{"Helpers/VeltrinWorker", "x"}}, key_)), VeltrinError);
    expectUntouched();
}

TEST_F(UpdateInstallerTest, SpeaksOnlyVerifiedHTTPS) {
    server_.put("appcast.xml", "<rss/>");
    // Gives no certificate of its own, so the server is judged by the system's authorities, which
    // do not know the fixture's certificate. The same address works through transfer() at the end.
    const HttpsTransfer systemAuthorities({std::nullopt, 10, 10, true});
    EXPECT_THROW(systemAuthorities.fetch(server_.url("/appcast.xml"), 1 << 20), VeltrinError);
    EXPECT_THROW(transfer().fetch(server_.url("/redirect-plain/appcast.xml"), 1 << 20),
                 VeltrinError);
    EXPECT_THROW(transfer().fetch(server_.url("/missing.xml"), 1 << 20), VeltrinError);
    // The limit of 3 bytes is below the 6 of the document, so the fetch must fail and not return a
    // shortened text.
    EXPECT_THROW(transfer().fetch(server_.url("/appcast.xml"), 3), VeltrinError);
    EXPECT_EQ(transfer().fetch(server_.url("/appcast.xml"), 1 << 20), "<rss/>");
}

// Runs the publisher's tool; its standard output, or a failure with its standard error.
std::string archiveTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(VELTRIN_UPDATE_ARCHIVE_TOOL, arguments);
    // Both checks use EXPECT, because a function that returns a value cannot use ASSERT. The error
    // text is read only if the exit code is wrong.
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput().toStdString();
}

TEST_F(UpdateInstallerTest, InstallsAReleasePackedAndSignedByThePublishersTool) {
    const fs::path work = folder_.path().toStdString();
    // Lies beside the opt folder and not in it, so the unpacked release cannot be mistaken for an
    // installed version.
    const auto release = work / "release";
    for (const auto& entry : test::releaseEntries("2.1")) {
        // Entries may name a file inside a folder that has no entry of its own, so the parent is
        // made first.
        fs::create_directories((release / entry.name).parent_path());
        if (entry.kind == ArchiveEntry::Kind::folder)
            fs::create_directories(release / entry.name);
        else if (entry.kind == ArchiveEntry::Kind::link)
            fs::create_symlink(entry.contents, release / entry.name);
        else
            std::ofstream(release / entry.name) << entry.contents;
        // Set for files only, and after writing: the temporary stream above is closed at the end
        // of its statement, so the contents are already on disk.
        if (entry.kind == ArchiveEntry::Kind::file)
            fs::permissions(release / entry.name, fs::perms(entry.mode));
    }
    std::ofstream(work / "notes.txt") << "Faster <b>PDFs</b> & videos.";
    const auto secret = QString::fromStdString(work / "signing.key");
    const auto publicKey = archiveTool({"key", secret});
    // The secret key must be readable and writable by its owner and by nobody else.
    EXPECT_EQ(fs::status(secret.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The tool writes straight into the server's folder, so the archive is served without a
    // further copy. The tests above use gzip and this one xz, so the installer has to read both.
    const auto archive = server_.folder() / "veltrin-2.1.tar.xz";
    server_.put(
        "appcast.xml",
        archiveTool({"pack", QString::fromStdString(release), QString::fromStdString(archive),
                     "--key", secret, "--build", "42", "--version", "2.1", "--url",
                     QString::fromStdString(server_.url("/veltrin-2.1.tar.xz")), "--notes",
                     QString::fromStdString(work / "notes.txt")}));
    const auto items = Appcast::parse(transfer().fetch(server_.url("/appcast.xml"), 1 << 20));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].notes, "Faster <b>PDFs</b> & videos.");
    // Takes the first line of the output as the key; the line break would otherwise become part of
    // it.
    const auto key = UpdatePublicKey::parse(publicKey.substr(0, publicKey.find('\n')));
    ASSERT_TRUE(key);
    installUpdate(items[0], 40, *SelfInstall::of(base() / "1.0" / "Veltrin"), *key, transfer(),
                  events_);
    EXPECT_EQ(fs::read_symlink(base() / "current"), "2.1");
    EXPECT_EQ(fs::read_symlink(base() / "2.1" / "Helpers" / "worker-link"), "VeltrinWorker");
    EXPECT_EQ(fs::status(base() / "2.1" / "Veltrin").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

TEST(Appcast, KeepsCompleteHTTPSItemsAndPicksTheNewestHigherBuild) {
    // Builds one feed entry in which only build, address and signature vary, so an entry can be
    // dropped for one of these alone.
    const auto item = [](long long build, const std::string& url, const std::string& signature) {
        return "<item><veltrin:build>" + std::to_string(build) +
               "</veltrin:build><veltrin:displayVersion>v" + std::to_string(build) +
               "</veltrin:displayVersion><enclosure url=\"" + url +
               "\" length=\"5\" veltrin:sha256=\"" + std::string(64, 'a') +
               "\" veltrin:edSignature=\"" + signature + "\"/></item>";
    };
    const std::string feed =
        "<rss xmlns:veltrin=\"https://quorbit.com/xml/veltrin-appcast\"><channel>" +
        item(43, "https://h.example/a.tar.gz", "sig") + item(44, "http://h.example/b", "sig") +
        item(45, "https://h.example/c.tar.gz", "") + item(41, "https://h.example/d", "sig") +
        "</channel></rss>";
    const auto items = Appcast::parse(feed);
    ASSERT_EQ(items.size(), 2u);
    // Build 43 is the answer although the feed goes up to 45: 44 has a plain HTTP address, and
    // neither it nor 45 was kept. Item 41 was kept but is lower than 42. Asked from 43 there is no
    // answer, since the build has to be strictly higher.
    EXPECT_EQ(Appcast::newest(items, 42)->build, 43);
    EXPECT_EQ(Appcast::newest(items, 43), std::nullopt);
    EXPECT_THROW(Appcast::parse("<rss><channel><item>"), VeltrinError);
}

TEST(UpdatePublicKey, EmptyOrInvalidKeysCountAsNone) {
    EXPECT_EQ(UpdatePublicKey::parse("").has_value(), false);
    EXPECT_EQ(UpdatePublicKey::parse("not base64!").has_value(), false);
    EXPECT_EQ(UpdatePublicKey::parse("c2hvcnQ=").has_value(), false);
    // The counterpart to the refusals: a freshly made key in the same text form is accepted.
    EXPECT_EQ(UpdatePublicKey::parse(test::SigningKey().publicBase64()).has_value(), true);
}

TEST(SelfInstall, OnlyAWritableInstallWithACurrentLinkIsUpdated) {
    QTemporaryDir folder;
    const fs::path base = folder.path().toStdString();
    fs::create_directories(base / "1.0");
    fs::create_directories(base / "0.9");
    // The program file is never created here, so the answer depends on the folders and the link
    // and not on the program being there. With no current link there is no install to update.
    EXPECT_FALSE(SelfInstall::of(base / "1.0" / "Veltrin"));
    fs::create_directory_symlink("0.9", base / "current");
    // The link now exists but points to 0.9. A program running from 1.0 is not the current
    // version, so it may not switch the link; one running from 0.9 may.
    EXPECT_FALSE(SelfInstall::of(base / "1.0" / "Veltrin"));
    EXPECT_TRUE(SelfInstall::of(base / "0.9" / "Veltrin"));
}

}  // namespace
}  // namespace veltrin
