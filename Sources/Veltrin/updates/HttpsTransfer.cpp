/*
 * Runs single blocking HTTPS exchanges through libcurl: a small body into memory, a large one into
 * an open descriptor, or a POST that yields just a status. Each call builds its own handle with
 * newHandle, adds its limits and write callback, then performs it. The callbacks enforce the size
 * limits by refusing a chunk, which makes the whole transfer fail. fetch and download turn a
 * failure into VeltrinError through requireSuccess, while post turns it into an empty result.
 */
#include "Veltrin/updates/HttpsTransfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

constexpr const char* unreachable = "Veltrin couldn't reach the update server.";

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

Handle newHandle(const std::string& url, const HttpsOptions& options) {
    // Transfers may start on several threads at once, so libcurl's global setup must run exactly
    // once, before the first handle.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Handle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw VeltrinError(FailureKind::refusal, unreachable);
    auto* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.followsRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    // Under 1 byte per second for stallSeconds on end counts as a stall and ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
    if (options.certificateAuthorities)
        curl_easy_setopt(h, CURLOPT_CAINFO, options.certificateAuthorities->c_str());
    return curl;
}

// A 2xx answer, after any redirects; anything else is one sentence.
void requireSuccess(CURL* curl, CURLcode result) {
    // Stays 0 when no answer came. The status needs its own check because curl reports CURLE_OK
    // for a complete 404 answer too.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status < 200 || status > 299)
        throw VeltrinError(FailureKind::refusal, unreachable);
}

struct MemorySink {
    std::string body;
    std::size_t limit;
};

// libcurl passes a size of 1, so count is the chunk's bytes. With a limit of 1000 and 900 bytes
// held, a chunk of 100 fits and one of 101 is refused.
size_t intoMemory(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    if (sink->body.size() + count > sink->limit)
        return 0;  // aborts the transfer
    sink->body.append(data, size * count);
    return size * count;
}

struct FileSink {
    CURL* curl;
    int descriptor;
    std::uint64_t limit;
    std::uint64_t written = 0;
    const HttpsTransfer::Received* received;
};

// write() may take only part of the data: if it accepts 10000 of 16384 bytes, the next round
// writes the remaining 6384.
bool writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const auto n = ::write(descriptor, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

size_t intoFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const auto length = size * count;
    // Nothing written yet means this is the first chunk, when the headers are in and the length is
    // known; curl gives -1 for an unknown length, passed on as 0.
    if (sink->written == 0) {
        curl_off_t announced = -1;
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        (*sink->received)(announced > 0 ? std::uint64_t(announced) : 0, 0);
    }
    // The limit is checked before writing, so the descriptor never gets more than limit bytes,
    // even when no length was announced.
    if (sink->written + length > sink->limit || !writeAll(sink->descriptor, data, length))
        return 0;
    sink->written += length;
    (*sink->received)(0, length);
    return length;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

std::string HttpsTransfer::fetch(const std::string& url, std::size_t limit) const {
    auto curl = newHandle(url, options_);
    MemorySink sink{{}, limit};
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, options_.timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, intoMemory);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    requireSuccess(curl.get(), curl_easy_perform(curl.get()));
    // A member of a local is not moved implicitly on return; without the move the body would be
    // copied.
    return std::move(sink.body);
}

void HttpsTransfer::download(const std::string& url, int descriptor, std::uint64_t limit,
                             const Received& received) const {
    // No CURLOPT_TIMEOUT here: a large download may take as long as it needs while bytes keep
    // moving, and only the stall rule ends it.
    auto curl = newHandle(url, options_);
    FileSink sink{curl.get(), descriptor, limit, 0, &received};
    // Refuses an answer whose announced length is too large before its body is read; intoFile
    // covers the rest.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, intoFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    requireSuccess(curl.get(), curl_easy_perform(curl.get()));
}

std::optional<long> HttpsTransfer::post(const std::string& url, const std::string& body,
                                        const std::vector<std::string>& headers) const {
    Handle curl(nullptr, &curl_easy_cleanup);
    try {
        curl = newHandle(url, options_);
    } catch (const VeltrinError&) {
        return std::nullopt;
    }
    // curl keeps a pointer to this list without copying it, so it must live until the transfer is
    // over.
    HeaderList list(nullptr, &curl_slist_free_all);
    for (const auto& header : headers)
        list.reset(curl_slist_append(list.release(), header.c_str()));
    // An empty "Expect:" keeps curl from waiting for a "100 Continue" the server never sends.
    list.reset(curl_slist_append(list.release(), "Expect:"));
    auto* h = curl.get();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // curl does not copy the body either. The explicit size below lets it contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options_.timeoutSeconds);
    // Without a write callback curl would print the answer to standard output.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    // Unlike fetch, a completed exchange returns its status whatever it is, 500 included.
    if (curl_easy_perform(h) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace veltrin
