/*
 * Stands in for the user interface during update tests. Every operation goes through note, which
 * appends a name to the test's list and keeps any reply, so the test can check the order of calls
 * and answer later through lastReply. Not-found and error messages are acknowledged on the spot,
 * with no answer needed from the test.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Veltrin/updates/UserDriver.h"

namespace veltrin::test {

// A standard user driver that shows nothing: it records each operation by name and keeps the
// last reply, so a test can answer as the user would.
class RecordingDriver : public UserDriver {
  public:
    // A reference to the test's own list, which must outlive the driver.
    std::vector<std::string>& calls;
    Reply lastReply;
    std::vector<std::string> errors;

    explicit RecordingDriver(std::vector<std::string>& record) : calls(record) {}

    void showReadyToInstallAndRelaunch(Reply reply) override {
        note("readyToInstall", std::move(reply));
    }
    void showUserInitiatedUpdateCheck(std::function<void()>) override { note("checking"); }
    void showUpdateFound(const AppcastItem&, FoundUpdateState, Reply reply) override {
        note("found", std::move(reply));
    }
    void showUpdateInFocus() override { note("inFocus"); }
    void showDownloadInitiated(std::function<void()>) override { note("downloadInitiated"); }
    void showDownloadExpectedLength(std::uint64_t) override { note("expectedLength"); }
    void showDownloadReceived(std::uint64_t) override { note("received"); }
    void showExtractionStarted() override { note("extractionStarted"); }
    void showExtractionProgress(double) override { note("extractionProgress"); }
    void showInstallingUpdate(bool, std::function<void()>) override { note("installing"); }
    void dismissUpdateInstallation() override { note("dismiss"); }
    void showUpdateNotFound(std::function<void()> acknowledge) override {
        note("notFound");
        acknowledge();
    }
    // The sentence is stored before acknowledging, so it is already there for whatever the
    // acknowledgement sets off. The callback must not be empty, since calling an empty
    // std::function throws.
    void showUpdaterError(const std::string& sentence, std::function<void()> acknowledge) override {
        note("error");
        errors.push_back(sentence);
        acknowledge();
    }

  private:
    // Operations without a reply leave lastReply as it was, so a reply from "found" survives the
    // download and extraction calls that follow.
    void note(const char* name, Reply reply = nullptr) {
        calls.push_back(name);
        if (reply)
            lastReply = std::move(reply);
    }
};

}  // namespace veltrin::test
