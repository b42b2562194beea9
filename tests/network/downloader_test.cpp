// The downloader and its libcurl engine against a Python http.server on
// 127.0.0.1: memory and file tasks, refusals and their texts, resumption
// (also after a server stopped mid-file), the range answers that restart a
// file, stale temporary files, the limit on concurrent transfers, and the
// engine's tick on a scheduler the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "network/Downloader.h"
#include "network/DownloaderCURL.h"
#include "network/HttpClient.h"
#include "support/FileTestSupport.h"
#include "support/ProcessMemory.h"
#include "support/PythonHttpServer.h"

namespace {

using korrin::network::DownloadTask;
using korrin::network::Downloader;
using korrin::network::DownloaderHints;
using korrin::testing::Bytes;
using korrin::testing::readBytes;
using korrin::testing::TempFolder;
using korrin::testing::writeBytes;

// Queues downloads against a local server and drives the scheduler by hand until their callbacks
// have reported. makeDownloader points the callbacks at two lists, outcomes and progress, and
// pumpUntilOutcomes ticks until enough outcomes are there, so a test creates tasks, pumps, and
// then reads the records. Refused arguments are the exception: they report inside the create call,
// without a tick. Both lists keep growing until a test clears them, so a second round either
// clears first or waits for a higher total. The server's /stats and /reset paths show which
// requests a task really made.
struct Progress {
    int64_t bytesReceived, totalBytesReceived, totalBytesExpected;
};

// success is set for both kinds of task, dataSuccess only by the memory-task callback, so success
// without dataSuccess marks a finished file task. The two codes and the text keep their defaults
// unless the error callback ran.
struct Outcome {
    std::string identifier;
    std::string url;
    bool success = false;
    bool dataSuccess = false;
    int errorCode = 0;
    int internalCode = 0;
    std::string errorText;
    Bytes data;
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 307217 bytes; the odd 17 at the end make a lost or padded last piece visible.
        content = pattern(300 * 1024 + 17);
        writeBytes(served.file("file.bin"), content);
        server = std::make_unique<korrin::testing::PythonHttpServer>(
            std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
            std::vector<std::string>{served.path()});
        ASSERT_GT(server->port(), 0) << "the test server did not start";
        makeDownloader(DownloaderHints());
    }

    void makeDownloader(const DownloaderHints& hints) {
        // Destroys the old downloader before the new one is built. The assignment alone would
        // construct the second first, and both would briefly share the scheduler.
        downloader.reset();
        downloader = std::make_unique<Downloader>(hints, scheduler);
        downloader->onDataTaskSuccess = [this](const DownloadTask& task, std::vector<unsigned char>& data) {
            Outcome outcome = describe(task);
            outcome.success = outcome.dataSuccess = true;
            // Copied, because the vector is only lent to the callback by reference and the tests
            // look at the bytes much later.
            outcome.data = data;
            outcomes.push_back(outcome);
        };
        downloader->onFileTaskSuccess = [this](const DownloadTask& task) {
            Outcome outcome = describe(task);
            outcome.success = true;
            outcomes.push_back(outcome);
        };
        downloader->onTaskError = [this](const DownloadTask& task, int code, int internal, const std::string& text) {
            Outcome outcome = describe(task);
            outcome.errorCode = code;
            outcome.internalCode = internal;
            outcome.errorText = text;
            outcomes.push_back(outcome);
        };
        downloader->onTaskProgress = [this](const DownloadTask&, int64_t received, int64_t total, int64_t expected) {
            // The task is not recorded, so entries of tasks that run at the same time are mixed in
            // arrival order.
            progress.push_back({received, total, expected});
        };
    }

    static Outcome describe(const DownloadTask& task) {
        Outcome outcome;
        outcome.identifier = task.identifier;
        outcome.url = task.requestURL;
        return outcome;
    }

    // A linear congruential generator with a fixed seed, so each run serves the same bytes. It
    // takes bits 16 to 23 of the state because the lowest bits of such a generator repeat after
    // very short periods. Varied bytes matter for the resumption tests: a piece written at the
    // wrong offset would go unnoticed in a constant filler.
    static Bytes pattern(size_t size) {
        Bytes bytes(size);
        uint32_t state = 12345;
        for (auto& byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        return bytes;
    }

    // Runs the scheduler as the run loop does until `count` tasks reported.
    bool pumpUntilOutcomes(size_t count, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (outcomes.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Each turn reports 0.1 s to the scheduler while only about 5 ms pass, so scheduled
            // intervals come round sooner than in real time.
            scheduler->update(0.1f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return outcomes.size() >= count;
    }

    std::string target(const std::string& name) const { return storage.file(name); }

    TempFolder served;
    TempFolder storage;
    Bytes content;
    std::unique_ptr<korrin::testing::PythonHttpServer> server;
    std::shared_ptr<korrin::Scheduler> scheduler = std::make_shared<korrin::Scheduler>();
    std::unique_ptr<Downloader> downloader;
    std::vector<Outcome> outcomes;
    std::vector<Progress> progress;
};

TEST_F(DownloaderTest, memory_task_delivers_the_whole_body_and_writes_no_file) {
    auto task = downloader->createDownloadDataTask(server->url("/file.bin?nolength=1"), "mem");
    ASSERT_NE(task, nullptr);
    task.reset();  // the engine keeps its own reference
    ASSERT_TRUE(pumpUntilOutcomes(1));
    EXPECT_TRUE(outcomes[0].dataSuccess);
    EXPECT_EQ(outcomes[0].identifier, "mem");
    EXPECT_EQ(outcomes[0].data, content);
    ASSERT_FALSE(progress.empty());
    int64_t sum = 0;
    for (const Progress& p : progress) {
        // bytesReceived is the amount since the previous report, so the pieces must add up to
        // exactly 307217.
        sum += p.bytesReceived;
        EXPECT_EQ(p.totalBytesExpected, -1) << "no length announced";
    }
    EXPECT_EQ(sum, int64_t(content.size()));
    EXPECT_TRUE(std::filesystem::is_empty(storage.path()));
}

TEST_F(DownloaderTest, memory_task_larger_than_the_in_memory_limit_fails_and_lets_its_bytes_go) {
    // 200 MB of zeros, announced or not: the first is refused from its header, the second when
    // what arrived passes the limit. Neither may hold much more than the limit.
    const size_t limit = korrin::network::kMaxBodyInMemoryBytes;
    // The error text below is built from this limit, and the downloader and the HTTP client are
    // required to share one value.
    ASSERT_EQ(limit, korrin::network::HttpClient::kMaxBodyBytes) << "the XMLHttpRequest bound";
    const std::string expected = "response body larger than " + std::to_string(limit) + " bytes";
    const struct {
        const char* path;
        // Kilobytes. A body refused from its header may add 32 MB of general growth; one without a
        // length is buffered until it passes the limit, so its bound is the limit plus the same 32
        // MB.
        long peakGrowthBoundKilobytes;
    } cases[] = {
        {"/big?zeros=200000000", 32 * 1024},
        {"/big?zeros=200000000&nolength=1", long(limit / 1024) + 32 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        outcomes.clear();
        // A peak never falls, so it is read again for each case and only the growth counts. The
        // case with the smaller bound has to run first: after the other had raised the peak, its
        // own growth would be hidden.
        const long peakBefore = korrin::testing::peakResidentKilobytes();
        ASSERT_NE(downloader->createDownloadDataTask(server->url(c.path), "big"), nullptr);
        ASSERT_TRUE(pumpUntilOutcomes(1, 60));
        EXPECT_FALSE(outcomes[0].success);
        EXPECT_EQ(outcomes[0].errorCode, DownloadTask::ERROR_TRANSFER);
        EXPECT_EQ(outcomes[0].errorText, expected);
#ifdef KORRIN_PLAIN_BUILD
        EXPECT_LT(korrin::testing::peakResidentKilobytes() - peakBefore, c.peakGrowthBoundKilobytes);
#else
        (void)peakBefore;
#endif
    }
    // A body within the limit still arrives whole after a refused one.
    outcomes.clear();
    // Sent without a length, so this body is also judged by what arrives, and the count has to
    // start from zero for each task.
    ASSERT_NE(downloader->createDownloadDataTask(server->url("/big?zeros=1000000&nolength=1"), "fits"), nullptr);
    ASSERT_TRUE(pumpUntilOutcomes(1));
    EXPECT_TRUE(outcomes[0].dataSuccess) << outcomes[0].errorText;
    EXPECT_EQ(outcomes[0].data, Bytes(1000000, 0));
}

TEST_F(DownloaderTest, file_task_moves_its_temporary_file_into_place) {
    writeBytes(target("out/file.bin"), Bytes{'o', 'l', 'd'});
    // The two targets differ, and with them the temporary names, so both tasks may run together
    // and finish in either order.
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), target("out/new/file.bin"), "f1"), nullptr);
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), target("out/file.bin")), nullptr);
    ASSERT_TRUE(pumpUntilOutcomes(2));
    for (const Outcome& outcome : outcomes) {
        EXPECT_TRUE(outcome.success && !outcome.dataSuccess) << outcome.errorText;
    }
    EXPECT_EQ(readBytes(target("out/new/file.bin")), content) << "folders are made on the way";
    EXPECT_EQ(readBytes(target("out/file.bin")), content) << "an old file is replaced";
    EXPECT_FALSE(std::filesystem::exists(target("out/file.bin.tmp")));
    // The last entry may belong to either task, but both fetch the same file, so the totals are
    // the same whichever ended last.
    EXPECT_EQ(progress.back().totalBytesExpected, int64_t(content.size()));
    EXPECT_EQ(progress.back().totalBytesReceived, int64_t(content.size()));
}

TEST_F(DownloaderTest, empty_url_or_storage_path_is_refused_at_once) {
    auto fileTask = downloader->createDownloadFileTask(server->url("/file.bin"), "", "no-path");
    EXPECT_EQ(fileTask, nullptr) << "not turned into a memory task";
    auto dataTask = downloader->createDownloadDataTask("", "no-url");
    EXPECT_EQ(dataTask, nullptr);
    ASSERT_EQ(outcomes.size(), 2u) << "both refusals call back inside the call";
    EXPECT_EQ(outcomes[0].errorCode, DownloadTask::ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(outcomes[0].errorText, "URL or storage path is empty.");
    EXPECT_EQ(outcomes[0].identifier, "no-path");
    EXPECT_EQ(outcomes[0].url, server->url("/file.bin"));
    EXPECT_EQ(outcomes[1].errorText, "URL or is empty.");

    // Without an error handler a refusal must still return null, and must not call through the
    // empty handler.
    downloader->onTaskError = nullptr;
    EXPECT_EQ(downloader->createDownloadFileTask("", target("x")), nullptr);
    EXPECT_EQ(outcomes.size(), 2u);
}

TEST_F(DownloaderTest, engine_failures_arrive_on_the_tick_with_their_codes_and_texts) {
    writeBytes(target("kept.bin"), Bytes{'k', 'e', 'p', 't'});
    struct Case {
        std::string url;
        std::string storage;
        int code;
        std::string text;  // a prefix of the expected text
    };
    // None of these is refused by the create call: each yields a task, and the error comes later
    // through the scheduler. The protocol rule is tried both on a direct URL and on an http answer
    // that redirects to a file URL, because it must hold for redirect targets too.
    const std::vector<Case> cases = {
        {server->url("/file.bin"), "nofolder.bin", DownloadTask::ERROR_INVALID_ARGUMENTS,
         "Can't find dirname in storagePath."},
        {server->url("/missing.bin"), target("kept.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR)},
        {server->url("/file.bin?status=500"), target("a.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR)},
        {"ftp://127.0.0.1:1/file.bin", target("b.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {"file:///etc/hostname", target("c.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {server->url("/file.bin?redirect=file:///etc/hostname"), target("d.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {server->url("/file.bin?hops=1000"), target("e.bin"), DownloadTask::ERROR_TRANSFER,
         curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)},
        {server->url("/file.bin"), "/proc/no-such-dir/x.bin", DownloadTask::ERROR_FILE_OPERATION,
         "Can't create dir:/proc/no-such-dir/"},
    };
    for (const Case& c : cases) {
        // The storage path doubles as the identifier, so each case needs a path of its own. The
        // outcomes are looked up by it because they need not arrive in table order.
        ASSERT_NE(downloader->createDownloadFileTask(c.url, c.storage, c.storage), nullptr) << c.url;
    }
    ASSERT_TRUE(pumpUntilOutcomes(cases.size()));
    for (const Case& c : cases) {
        auto found = std::find_if(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return o.identifier == c.storage; });
        ASSERT_NE(found, outcomes.end()) << c.url;
        EXPECT_FALSE(found->success) << c.url;
        EXPECT_EQ(found->errorCode, c.code) << c.url;
        // Only the beginning is compared, since further detail may follow the expected text.
        EXPECT_EQ(found->errorText.substr(0, c.text.size()), c.text) << c.url << ": " << found->errorText;
    }
    EXPECT_EQ(readBytes(target("kept.bin")), (Bytes{'k', 'e', 'p', 't'})) << "a failed task leaves the old file";
    // No request for the plain path carried a Range: none of these tasks had a temporary file to
    // resume from.
    EXPECT_EQ(server->get("/stats").find("\"/file.bin\", \"bytes="), std::string::npos);
}

TEST_F(DownloaderTest, a_second_task_on_an_open_temporary_path_fails_until_the_first_is_done) {
    const std::string path = target("same.bin");
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), path, "first"), nullptr);
    // Both tasks lead to the same temporary name, same.bin.tmp. The check is on that file and not
    // on the target, which does not exist yet.
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), path, "second"), nullptr);
    ASSERT_TRUE(pumpUntilOutcomes(2));
    // Found by identifier because the second task can fail before the first has finished its
    // transfer.
    auto second = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.identifier == "second"; });
    ASSERT_NE(second, outcomes.end());
    EXPECT_EQ(second->errorCode, DownloadTask::ERROR_FILE_OPERATION);
    EXPECT_EQ(second->errorText, "More than one download file task write to same file:" + path + ".tmp");
    auto first = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.identifier == "first"; });
    EXPECT_TRUE(first->success);
    EXPECT_EQ(readBytes(path), content);

    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), path, "third"), nullptr);
    // The total is 3 because the two earlier outcomes are still in the list.
    ASSERT_TRUE(pumpUntilOutcomes(3));
    EXPECT_TRUE(outcomes[2].success) << "the path is free again: " << outcomes[2].errorText;
}

TEST_F(DownloaderTest, a_server_that_stops_mid_file_leaves_a_temporary_file_the_next_task_resumes) {
    // Has to match the number in the query below. The server stops after 100000 of 307217 bytes,
    // and libcurl reports a partial file because fewer bytes came than were announced.
    const size_t cut = 100000;
    const std::string path = target("resumed.bin");
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin?cut=100000"), path), nullptr);
    ASSERT_TRUE(pumpUntilOutcomes(1));
    EXPECT_EQ(outcomes[0].errorCode, DownloadTask::ERROR_TRANSFER);
    EXPECT_EQ(outcomes[0].internalCode, CURLE_PARTIAL_FILE) << outcomes[0].errorText;
    // What arrived is kept under the temporary name for the next task, while the target name does
    // not appear until a download is complete.
    EXPECT_EQ(std::filesystem::file_size(path + ".tmp"), cut);
    EXPECT_FALSE(std::filesystem::exists(path));

    progress.clear();
    ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin"), path), nullptr);
    ASSERT_TRUE(pumpUntilOutcomes(2));
    EXPECT_TRUE(outcomes[1].success) << outcomes[1].errorText;
    EXPECT_EQ(readBytes(path), content);
    ASSERT_FALSE(progress.empty());
    // The total less the first increment is what was counted before any new byte arrived, here
    // 100000.
    EXPECT_EQ(progress.front().totalBytesReceived - progress.front().bytesReceived, int64_t(cut))
        << "the count starts with the bytes already on disk";
    // Range offsets start from 0, so the size on disk is also the offset of the first missing
    // byte: 100000 bytes cover offsets 0 to 99999.
    EXPECT_NE(server->get("/stats").find("[\"GET\", \"/file.bin\", \"bytes=100000-\"]"), std::string::npos);
}

// What the temporary file holds before the task, how the server answers,
// and whether the body is asked for from the first byte on disk.
TEST_F(DownloaderTest, resumption_follows_the_servers_range_answers) {
    struct Case {
        const char* what;
        const char* query;
        size_t onDisk;        // bytes of the right content already in the temporary file
        size_t staleExtra;    // wrong bytes after them
        const char* rangeSent;  // the Range of the last GET, or null
        int gets;             // GET requests made
    };
    // Resuming needs an explicit offer of byte ranges; without it the one GET starts from zero.
    // When a range is answered with 200 the body is the whole file, so a second GET without a
    // Range follows, which makes two. A temporary file of 307227 bytes against 307217 cannot be a
    // beginning of the file and is fetched anew. One of exactly the right size needs no GET at
    // all.
    const Case cases[] = {
        {"field name in lower case", "?ranges=lower", 5000, 0, "bytes=5000-", 1},
        {"Accept-Ranges: none", "?ranges=none", 5000, 0, nullptr, 1},
        {"no Accept-Ranges", "?ranges=0", 5000, 0, nullptr, 1},
        {"range answered with 200", "?ignore_range=1", 5000, 0, nullptr, 2},
        {"temporary file longer than the file", "", content.size(), 10, nullptr, 1},
        {"temporary file already complete", "", content.size(), 0, nullptr, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = target("case" + std::to_string(index++) + ".bin");
        Bytes onDisk(content.begin(), content.begin() + long(c.onDisk));
        // The extra bytes are wrong on purpose: if they were kept, the comparison with content
        // would fail.
        onDisk.insert(onDisk.end(), c.staleExtra, 0xEE);
        writeBytes(path + ".tmp", onDisk);
        // Clears the server's record, so the GETs counted below belong to this case alone.
        server->get("/reset");
        outcomes.clear();
        ASSERT_NE(downloader->createDownloadFileTask(server->url("/file.bin") + c.query, path), nullptr);
        ASSERT_TRUE(pumpUntilOutcomes(1)) << c.what;
        EXPECT_TRUE(outcomes[0].success) << c.what << ": " << outcomes[0].errorText;
        EXPECT_EQ(readBytes(path), content) << c.what;
        const std::string stats = server->get("/stats");
        int gets = 0;
        for (size_t at = stats.find("[\"GET\""); at != std::string::npos; at = stats.find("[\"GET\"", at + 1)) ++gets;
        EXPECT_EQ(gets, c.gets) << c.what << ": " << stats;
        // rfind gives npos when no GET was made. The clamp turns that into the end of the string,
        // so substr returns "" where npos would make it throw.
        const std::string lastGet = stats.substr(std::min(stats.rfind("[\"GET\""), stats.size()));
        // A null rangeSent covers two situations: a GET without a Range, recorded as null, and no
        // GET at all, where there is nothing to look at.
        if (c.rangeSent != nullptr) {
            EXPECT_NE(lastGet.find(std::string("\"") + c.rangeSent + "\""), std::string::npos) << c.what << stats;
        } else if (gets > 0) {
            EXPECT_NE(lastGet.find("null"), std::string::npos) << c.what << ": the file starts from zero " << stats;
        }
    }
}

TEST_F(DownloaderTest, at_most_the_hinted_number_of_transfers_run_at_once_in_creation_order) {
    // A hint of 0 means no limit, so all five transfers should overlap.
    for (uint32_t limit : {2u, 0u}) {
        DownloaderHints hints;
        hints.countOfMaxProcessingTasks = limit;
        makeDownloader(hints);
        server->get("/reset");
        outcomes.clear();
        for (int i = 0; i < 5; ++i) {
            // The n parameter gives each task a URL of its own, by which its request is found in
            // the server's record.
            downloader->createDownloadDataTask(server->url("/file.bin?slow=20&n=" + std::to_string(i)),
                                               std::to_string(i));
        }
        ASSERT_TRUE(pumpUntilOutcomes(5, 60));
        const std::string stats = server->get("/stats");
        // Takes the number after the first colon, so the count of concurrent transfers must stay
        // the first field of the stats. stoi skips leading blanks and stops at the first character
        // that is not a digit.
        const int concurrent = std::stoi(stats.substr(stats.find(':') + 1));
        if (limit == 2) {
            EXPECT_EQ(concurrent, 2) << stats;
            // Waiting tasks start in creation order. Two tasks that start in
            // the same pass race to the server on their own connections, so
            // a task may arrive before the one made just before it, never
            // before one made two earlier.
            std::vector<size_t> arrival;
            for (int i = 0; i < 5; ++i) {
                const size_t at = stats.find("[\"HEAD\", \"/file.bin?slow=20&n=" + std::to_string(i) + "\"");
                ASSERT_NE(at, std::string::npos) << i;
                arrival.push_back(at);
            }
            // Comparing tasks two apart allows neighbours to swap. An arrival order of 1, 0, 3, 2,
            // 4 passes, while 2, 0, 1 fails because task 2 came before task 0.
            for (size_t i = 2; i < arrival.size(); ++i) {
                EXPECT_GT(arrival[i], arrival[i - 2]) << "task " << i << " started before task " << i - 2;
            }
        } else {
            EXPECT_EQ(concurrent, 5) << "no limit: " << stats;
        }
        for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.data, content) << outcome.identifier;
    }
}

TEST_F(DownloaderTest, abort_does_not_stop_a_task_and_destruction_drops_callbacks) {
    auto task = downloader->createDownloadDataTask(server->url("/file.bin?slow=5"), "aborted");
    // The call leaves the transfer running, and the success callback still comes, so a caller
    // cannot count on it to silence a task.
    downloader->abortTask(task);
    ASSERT_TRUE(pumpUntilOutcomes(1));
    EXPECT_TRUE(outcomes[0].dataSuccess);

    downloader->createDownloadDataTask(server->url("/file.bin?slow=200"), "dropped");
    downloader->createDownloadFileTask(server->url("/file.bin?slow=200"), target("dropped.bin"), "dropped");
    // Gives both transfers time to get under way, so the destructor meets running work and not
    // just a queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    downloader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the worker leaves promptly";
    // Ticks after the destruction would deliver anything still registered with the scheduler. The
    // one outcome left is that of the aborted task.
    for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
    EXPECT_EQ(outcomes.size(), 1u);
}

// Each task here arrives about when the worker, out of work, is leaving: the
// next task must always find a worker (a fresh one or the one that stayed).
TEST_F(DownloaderTest, tasks_arriving_while_the_worker_leaves_are_never_stranded) {
    writeBytes(served.file("tiny.bin"), Bytes{1, 2, 3});
    for (size_t i = 1; i <= 30; ++i) {
        downloader->createDownloadDataTask(server->url("/tiny.bin"), std::to_string(i));
        // Nothing is cleared between turns, so i is also the running total to wait for.
        ASSERT_TRUE(pumpUntilOutcomes(i, 10)) << "task " << i << " was stranded";
        // Pauses of 0 to 1200 microseconds, changing with i % 7, place the next task at different
        // moments around the worker's exit.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
    }
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.data, (Bytes{1, 2, 3})) << outcome.identifier;
}

// https from a server with a certificate of its own: refused while the peer
// cannot be verified, fetched once the CA bundle setting names that certificate.
TEST_F(DownloaderTest, https_peers_are_verified_against_the_ca_bundle) {
    TempFolder tls;
    const std::string cert = tls.file("cert.pem"), key = tls.file("key.pem");
    // The address has to be in the certificate as an IP entry, because libcurl compares it with
    // the host in the URL. Being self-signed, the certificate can also serve as the CA that
    // vouches for it.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    korrin::testing::PythonHttpServer secure(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                             {served.path(), cert, key});
    ASSERT_GT(secure.port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(secure.port()) + "/file.bin";

    korrin::network::DownloaderCURL::setCABundlePath("");  // the system store knows no such certificate
    downloader->createDownloadDataTask(url, "unverified");
    ASSERT_TRUE(pumpUntilOutcomes(1));
    EXPECT_EQ(outcomes[0].errorCode, DownloadTask::ERROR_TRANSFER);
    // The internal code separates a failed verification from any other transfer error, such as a
    // server that could not be reached.
    EXPECT_EQ(outcomes[0].internalCode, CURLE_PEER_FAILED_VERIFICATION) << outcomes[0].errorText;

    // The setting is static and the same downloader is used again, so the change has to take
    // effect for a task created later, without rebuilding anything.
    korrin::network::DownloaderCURL::setCABundlePath(cert);
    downloader->createDownloadDataTask(url, "verified");
    ASSERT_TRUE(pumpUntilOutcomes(2));
    // Put back because the path is shared by the whole process and later tests would otherwise
    // inherit it.
    korrin::network::DownloaderCURL::setCABundlePath("");
    EXPECT_TRUE(outcomes[1].dataSuccess) << outcomes[1].errorText;
    EXPECT_EQ(outcomes[1].data, content);
}

TEST(DownloaderHeaders, accept_ranges_is_matched_by_name_in_any_case_and_value_bytes) {
    struct Case {
        const char* headers;
        bool accepts;
    };
    // The name must stand at the start of a line, so a header whose value merely contains it does
    // not count. Blanks around the value are ignored, and a missing header means that ranges are
    // not accepted.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\naccept-ranges:bytes\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nACCEPT-RANGES:  Bytes \r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nAccept-Ranges: none\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nX-Note: Accept-Ranges: bytes\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false},
        // Only the last response of a redirect chain counts.
        {"HTTP/1.1 302 Found\r\nAccept-Ranges: bytes\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\n\r\nHTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korrin::network::headersAcceptByteRanges(c.headers), c.accepts) << c.headers;
    }
}

}  // namespace
