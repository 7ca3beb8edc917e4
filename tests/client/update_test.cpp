// The update check at start-up and the installer download, against a local
// HTTPS update peer signed by the peer's test CA.
#include "support/temp_dir.h"
#include "engine/settings.h"
#include "peers/raw_peer.h"
#include "support/recorder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

// Blanks, dots, dashes, underscores and the slash are escaped in the path.
constexpr char kApplicationId[] = "Korvan 0.9/linux-x86_64";
// The dot, dash and underscore are unreserved in URLs, so a general encoder would leave them as
// they are and miss this route. The first test also compares the request target with this text
// exactly.
constexpr char kCheckPath[] = "/Korvan%200%2E9%2Flinux%2Dx86%5F64";

using korvan::test::TempDir;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before the caller goes on. An existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns 64 lower-case hex digits. Comparing digests keeps a failed check from printing 300 KiB
// of binary data.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < length; ++i) {
        static const char kHex[] = "0123456789abcdef";
        // High nibble first: the byte 0xa7 gives index 10, "a", then index 7, "7".
        hex << kHex[digest[i] >> 4] << kHex[digest[i] & 15];
    }
    return hex.str();
}

// A directory that cannot be opened gives an empty list, just as an empty one does. The names are
// sorted because readdir promises no order, and callers compare the whole vector.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Not text, and larger than one transfer buffer.
const std::string& installerBytes() {
    // Built once, on first use, then shared. The fixed seed and the standard's definition of
    // mt19937 give the same bytes on every call and every run, so a digest can be taken anew
    // wherever it is needed.
    static const std::string bytes = [] {
        std::mt19937 random(8);
        // 307217 bytes; the odd 17 keep the size from being a multiple of a round block size.
        std::string b(300 * 1024 + 17, '\0');
        for (char& c : b)
            c = static_cast<char>(random());
        return b;
    }();
    return bytes;
}

// An absent optional leaves its element out, while an empty string writes an empty element; the
// tests tell the two apart. Values go in unescaped, so a comment or character reference in the
// policy reaches the parser as markup.
std::string updateDocument(const std::optional<std::string>& uri,
                           const std::optional<std::string>& message,
                           const std::optional<std::string>& policy) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Update>";
    if (uri)
        xml += "<URI>" + *uri + "</URI>";
    if (message)
        xml += "<Message>" + *message + "</Message>";
    if (policy)
        xml += "<UpdatePolicy>" + *policy + "</UpdatePolicy>";
    return xml + "</Update>";
}

// The Message is there with or without a Code. No case expects its text, which shows that what the
// user sees is chosen from the Code alone.
std::string errorDocument(const std::optional<std::string>& code) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>";
    if (code)
        xml += "<Code>" + *code + "</Code>";
    return xml + "<Message>Text of the service</Message></Error>";
}

RawAnswer xml(int status, const std::string& body) {
    return RawAnswer::text(status, body, "application/xml");
}

// Atomic because the library's callback increments it while the test's own thread resets and reads
// it.
std::atomic<int> pathCalls{0};

// Counts before it delegates, so a call that ends up supplying no path is counted too.
void countingUpdatePath(char** path) {
    ++pathCalls;
    recordUpdatePath(path);
}

// What the library had put on disk when notification 36 came, read inside
// the change callback on the download's thread.
struct Downloaded {
    // Held by the notification hook for its whole snapshot, so a reader that sees the new count
    // also sees the size, digest and listing that belong to it.
    std::mutex lock;
    std::string watchedPath;
    std::string watchedDirectory;
    int count = 0;
    size_t size = 0;
    std::string digest;
    std::vector<std::string> directory;
    void* userdata = nullptr;
} downloaded;

// Owns copies of the strings, since the library's pointers are read only during the result
// callback.
struct Offer {
    std::string message;
    std::string uri;
};

// Runs the library against one peer shared by the suite. Hooks in the Recorder capture what exists
// only during a callback: the state of the disk at the download notification and the strings of an
// offer. A test sets its routes and watched path, calls start(), waits for the operations and then
// checks the requests, messages and snapshots.
class UpdateTest : public ::testing::Test {
  protected:
    // Both listeners are needed: HTTPS serves the update, and plain HTTP is there to show that
    // nothing connects to it.
    static void SetUpTestSuite() { peer = new RawPeer({Listener::Https, Listener::Http}); }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

    // The CA bundle is set after the library settings are reset, so that the reset cannot undo it;
    // without it the peer's certificate would not verify. The hooks are in place before any test
    // starts the library.
    void SetUp() override {
        peer->reset();
        reset_library_settings();
        ASSERT_EQ(korvan_set_setting("CABundle", peer->caFile().c_str()), 0);
        setUpdatePath("");
        forget();
        watch("");
        Recorder::instance().onNotification = [](int id, uint32_t) {
            if (id != KorvanNotifyUpdateDownloaded)
                return;
            std::lock_guard<std::mutex> guard(downloaded.lock);
            // Read here and not after the wait, so the checks prove that the complete file already
            // stood under its final name when the notification was sent.
            std::string bytes = readFile(downloaded.watchedPath);
            ++downloaded.count;
            downloaded.size = bytes.size();
            downloaded.digest = sha256(bytes);
            downloaded.directory = entries(downloaded.watchedDirectory);
        };
        Recorder::instance().onResult = [this](int kind, void* data, size_t count) {
            // The kind and count are checked first because the cast below is valid only for a
            // single offer.
            if (kind != KorvanResultUpdateOffer || count != 1)
                return;
            auto* offer = static_cast<KorvanUpdateOffer*>(data);
            std::lock_guard<std::mutex> guard(offersLock);
            // A std::string cannot be built from a null pointer, so a missing field is recorded as
            // visible text that makes the comparison fail.
            offers.push_back(
                {offer->message ? offer->message : "(null)", offer->uri ? offer->uri : "(null)"});
        };
    }

    // The operations must end before the hooks go: onResult captures this fixture, which is
    // destroyed after each test. Tests that restart the library for each case have already shut it
    // down, so the wait and korvan_shutdown then run on a stopped library.
    void TearDown() override {
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
        Recorder::instance().onNotification = nullptr;
        Recorder::instance().onResult = nullptr;
        setUpdatePath("");
        reset_library_settings();
    }

    // korvan_init with the recording callbacks (the update path counted);
    // with an endpoint, the update check starts.
    void start(bool withCheck) {
        // The endpoint has to be set before korvan_init, because the check starts from there.
        if (withCheck) {
            ASSERT_EQ(korvan_set_setting("UpdateEndpoint", peer->baseUrl(Listener::Https).c_str()),
                      0);
        }
        // Done before korvan_init, not after, or a quick answer to the check could be recorded and
        // then thrown away.
        forget();
        ASSERT_EQ(korvan_init(kApplicationId, 0, recordMimeType, recordChange, recordResult,
                              recordMessage, countingUpdatePath),
                  0);
    }

    // What earlier cases of a table left in the recorder and the counters.
    void forget() {
        // Leaves the collected offers alone, as well as the size and digest of the last snapshot;
        // those two mean something only once the count is above zero.
        Recorder::instance().clear();
        pathCalls = 0;
        std::lock_guard<std::mutex> guard(downloaded.lock);
        downloaded.count = 0;
    }

    void watch(const std::string& path) {
        std::lock_guard<std::mutex> guard(downloaded.lock);
        downloaded.watchedPath = path;
        // "/tmp/a/korvan.msi" gives "/tmp/a". With no slash rfind returns npos and the whole text
        // is kept, so the empty path set in SetUp gives an empty directory.
        downloaded.watchedDirectory = path.substr(0, path.rfind('/'));
    }

    static std::string httpsUrl(const std::string& path) {
        return peer->baseUrl(Listener::Https) + path;
    }

    static std::vector<std::string> messageTexts() {
        std::vector<std::string> texts;
        for (const Message& m : Recorder::instance().messages())
            texts.push_back(m.text);
        return texts;
    }

    // Takes the lock itself, so it must not be called while the caller holds it: the mutex is not
    // recursive.
    static int downloadedCount() {
        std::lock_guard<std::mutex> guard(downloaded.lock);
        return downloaded.count;
    }

    // Waits on the hook's count and not on the recorded notification, so the snapshot is complete
    // when this returns true.
    static bool waitForDownloaded() {
        return Recorder::instance().waitFor([] { return downloadedCount() > 0; });
    }

    static std::vector<RawRequest> requestsOn(const std::string& listener) {
        std::vector<RawRequest> on;
        for (const RawRequest& r : peer->requests()) {
            if (r.listener == listener)
                on.push_back(r);
        }
        return on;
    }

    // Returns a copy, so the caller can examine the offers without holding the lock.
    std::vector<Offer> takenOffers() {
        std::lock_guard<std::mutex> guard(offersLock);
        return offers;
    }

    static RawPeer* peer;
    std::mutex offersLock;
    std::vector<Offer> offers;
};

RawPeer* UpdateTest::peer = nullptr;

TEST_F(UpdateTest, CheckSendsOneGetOfTheEscapedIdentifierWithItAsUserAgent) {
    peer->setRoute("GET", kCheckPath, {xml(200, "<NoUpdate/>")});
    start(true);
    // The first wait proves that the request arrived. The second lets the check finish, so that a
    // repeated request would show in the log read afterwards.
    ASSERT_EQ(peer->waitForRequests(1).size(), 1u);
    ASSERT_TRUE(waitForOperations());

    std::vector<RawRequest> log = peer->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, kCheckPath);
    EXPECT_TRUE(log[0].tls);
    // The header carries the identifier as given to korvan_init; only the path is escaped.
    EXPECT_EQ(log[0].header("User-Agent"), kApplicationId);
    // A NoUpdate answer is silent: neither an offer nor a message reaches the user.
    EXPECT_TRUE(Recorder::instance().results().empty());
    EXPECT_TRUE(messageTexts().empty());
}

TEST_F(UpdateTest, NoCheckWithoutEndpoint) {
    start(false);
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(peer->requests().empty());
    // No operation ran at all: no activity came and went.
    EXPECT_TRUE(Recorder::instance().notifications().empty());
    EXPECT_TRUE(messageTexts().empty());
}

// Any policy but exactly "automatic" is an offer for the user.
TEST_F(UpdateTest, OfferIsHandedOverAsResultWithoutDownload) {
    // An absent element, another word, a different case and an empty element. "Automatic" shows
    // that the comparison is case-sensitive.
    const std::optional<std::string> policies[] = {std::nullopt, "manual", "Automatic", ""};
    for (const auto& policy : policies) {
        SCOPED_TRACE(policy ? "policy \"" + *policy + "\"" : "no policy");
        peer->reset();
        {
            // start() calls forget(), which does not touch the offers, so those of the previous
            // policy are removed here.
            std::lock_guard<std::mutex> guard(offersLock);
            offers.clear();
        }
        const std::string uri = httpsUrl("/korvan.msi");
        peer->setRoute("GET", kCheckPath,
                       {xml(200, updateDocument(uri, "Version 1.1 is out", policy))});
        start(true);
        ASSERT_TRUE(
            Recorder::instance().waitFor([] { return !Recorder::instance().results().empty(); }));
        ASSERT_TRUE(waitForOperations());

        std::vector<Result> results = Recorder::instance().results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, KorvanResultUpdateOffer);
        EXPECT_EQ(results[0].count, 1u);
        // The library started the check by itself, so there is no caller's userdata to hand back,
        // but the result still names an activity.
        EXPECT_EQ(results[0].userdata, nullptr);
        EXPECT_NE(results[0].activityId, 0u);
        std::vector<Offer> taken = takenOffers();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].message, "Version 1.1 is out");
        EXPECT_EQ(taken[0].uri, uri);
        // The path is asked for only when a download is to follow, and the single request below is
        // the check itself.
        EXPECT_EQ(pathCalls, 0);
        EXPECT_EQ(peer->requests().size(), 1u);
        EXPECT_EQ(downloadedCount(), 0);
        EXPECT_TRUE(messageTexts().empty());
        // The next case calls korvan_init again, so the library has to be stopped first.
        korvan_shutdown();
    }
}

// The policy's text may reach the parser in several pieces: a comment or a
// character reference inside it splits it, and so may the network.
TEST_F(UpdateTest, AutomaticUpdateDownloadsTheInstallerAtOnce) {
    struct Case {
        const char* name;
        const char* policy;
        int pieceSize;
    };
    // A comment makes a parser report "auto" and "matic" separately, and "&#109;" is the letter m.
    // Code that looked at only one piece of text would see no "automatic" and treat the update as
    // an offer.
    const Case cases[] = {
        {"whole answer", "automatic", 0},
        {"answer in 1-byte pieces", "automatic", 1},
        {"policy split by a comment", "auto<!-- -->matic", 0},
        {"policy split by a character reference", "auto&#109;atic", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->reset();
        TempDir dir;
        const std::string path = dir / "korvan.msi";
        setUpdatePath(path);
        // Has to come before start(): the download follows the check without any further call, and
        // the hook reads this path when it ends.
        watch(path);
        RawAnswer answer = xml(200, updateDocument(httpsUrl("/korvan.msi"), "New", c.policy));
        if (c.pieceSize)
            answer = answer.inPieces(c.pieceSize, c.pieceSize);
        peer->setRoute("GET", kCheckPath, {answer});
        peer->setRoute("GET", "/korvan.msi",
                       {RawAnswer::text(200, installerBytes(), "application/octet-stream")});
        start(true);
        ASSERT_TRUE(waitForDownloaded());
        ASSERT_TRUE(waitForOperations());

        EXPECT_EQ(pathCalls, 1);
        EXPECT_TRUE(Recorder::instance().results().empty());
        EXPECT_TRUE(messageTexts().empty());
        std::vector<RawRequest> log = peer->requests();
        // The check and then the installer, in that order, both with the same User-Agent.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].target, "/korvan.msi");
        EXPECT_EQ(log[1].header("User-Agent"), kApplicationId);
        {
            std::lock_guard<std::mutex> guard(downloaded.lock);
            EXPECT_EQ(downloaded.count, 1);
            EXPECT_EQ(downloaded.size, installerBytes().size());
            EXPECT_EQ(downloaded.digest, sha256(installerBytes()));
            // The listing was taken at the notification, so a temporary file still lying beside
            // the installer would show up here.
            EXPECT_EQ(downloaded.directory, std::vector<std::string>{"korvan.msi"});
        }
        korvan_shutdown();
    }
}

TEST_F(UpdateTest, ErrorAnswersOfTheCheckBecomeMessages) {
    struct Case {
        int status;
        std::optional<std::string> code;
        const char* message;
    };
    // The second row sends an Error with status 200 and still yields its message, so the document
    // counts, not the status. Codes match exactly: "versiontooold" falls to the general text, as
    // do an unknown Code and a missing one.
    const Case cases[] = {
        {400, "VersionTooOld", "Version too old. Please download the latest version."},
        {200, "NoSuchApplication", "Unknown application. Please download the latest version."},
        {400, "VersionNotAllowed", "Version not allowed. Please try another version."},
        {500, "CommunicationError", "Communication error. Please try again."},
        {500, "InternalServerError", "Internal server error. Please try again later."},
        {400, "SomethingElse", "Unknown software management error."},
        {400, "versiontooold", "Unknown software management error."},
        {400, std::nullopt, "Unknown software management error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? *c.code : "no Code");
        peer->reset();
        peer->setRoute("GET", kCheckPath, {xml(c.status, errorDocument(c.code))});
        start(true);
        ASSERT_TRUE(
            Recorder::instance().waitFor([] { return !Recorder::instance().messages().empty(); }));
        ASSERT_TRUE(waitForOperations());

        std::vector<Message> messages = Recorder::instance().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_NE(messages[0].activityId, 0u);
        EXPECT_TRUE(Recorder::instance().results().empty());
        EXPECT_EQ(pathCalls, 0);
        korvan_shutdown();
    }
}

// An Update that names no installer or says nothing is no offer; nothing
// of it is used.
TEST_F(UpdateTest, UpdateWithoutUriOrMessageIsRefused) {
    struct Case {
        const char* name;
        std::optional<std::string> uri;
        std::optional<std::string> message;
        std::optional<std::string> policy;
    };
    const std::string uri = httpsUrl("/korvan.msi");
    // An empty URI counts as a missing one. The automatic rows show that the policy does not relax
    // the rule: the path is not asked for and no second request is made.
    const Case cases[] = {
        {"offer without URI", std::nullopt, "New", std::nullopt},
        {"offer without Message", uri, std::nullopt, std::nullopt},
        {"offer with empty URI", "", "New", std::nullopt},
        {"automatic without URI", std::nullopt, "New", "automatic"},
        {"automatic without Message", uri, std::nullopt, "automatic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->reset();
        peer->setRoute("GET", kCheckPath, {xml(200, updateDocument(c.uri, c.message, c.policy))});
        start(true);
        ASSERT_TRUE(
            Recorder::instance().waitFor([] { return !Recorder::instance().messages().empty(); }));
        ASSERT_TRUE(waitForOperations());

        EXPECT_EQ(messageTexts(), std::vector<std::string>{"Unknown software management error."});
        EXPECT_TRUE(Recorder::instance().results().empty());
        EXPECT_EQ(pathCalls, 0);
        EXPECT_EQ(peer->requests().size(), 1u);
        korvan_shutdown();
    }
}

// The check's own activity carries the failure; nothing is fetched.
TEST_F(UpdateTest, AutomaticDownloadThatCannotStartIsReportedOnTheCheck) {
    struct Case {
        const char* name;
        bool withPath;
        std::string uri;
    };
    TempDir dir;
    // Both rows expect one call of the path callback, so the path is asked for even when the
    // installer's URI is then refused.
    const Case cases[] = {
        {"path callback leaves the path null", false, httpsUrl("/korvan.msi")},
        {"installer URI is plain http", true, peer->baseUrl(Listener::Http) + "/korvan.msi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->reset();
        setUpdatePath(c.withPath ? dir / "korvan.msi" : "");
        peer->setRoute("GET", kCheckPath, {xml(200, updateDocument(c.uri, "New", "automatic"))});
        start(true);
        ASSERT_TRUE(
            Recorder::instance().waitFor([] { return !Recorder::instance().messages().empty(); }));
        ASSERT_TRUE(waitForOperations());

        std::vector<Message> messages = Recorder::instance().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Invalid argument.");
        // The library began this download itself, so the refusal has no caller to return to and
        // appears as a message on the check's activity.
        EXPECT_NE(messages[0].activityId, 0u);
        EXPECT_EQ(pathCalls, 1);
        EXPECT_EQ(peer->requests().size(), 1u);
        EXPECT_EQ(downloadedCount(), 0);
        EXPECT_TRUE(entries(dir.path()).empty());
        korvan_shutdown();
    }
}

TEST_F(UpdateTest, AcceptedOfferDownloadsByteExact) {
    struct Case {
        const char* name;
        const char* relativePath;
        const char* uriPath;
    };
    const Case cases[] = {
        {"into an existing directory", "korvan.msi", "/korvan.msi"},
        {"into missing directories", "cache/update/korvan.msi", "/korvan.msi"},
        {"through an https redirect", "korvan.msi", "/latest"},
    };
    // One start serves all cases, because the downloads are requested directly. That is why each
    // case calls forget() itself.
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->reset();
        forget();
        TempDir dir;
        const std::string path = dir / c.relativePath;
        watch(path);
        peer->setRoute("GET", "/latest", {RawAnswer::redirect(302, httpsUrl("/korvan.msi"))});
        peer->setRoute("GET", "/korvan.msi",
                       {RawAnswer::text(200, installerBytes(), "application/octet-stream")
                            .inPieces(1000, 9000)});
        // Its address serves as the userdata, so the notification counted below can only be the
        // one for this call.
        int tag = 0;
        ASSERT_EQ(korvan_download_update(httpsUrl(c.uriPath).c_str(), path.c_str(), &tag), 0);
        ASSERT_TRUE(waitForDownloaded());
        ASSERT_TRUE(waitForOperations());

        EXPECT_TRUE(messageTexts().empty());
        std::vector<Notification> seen = Recorder::instance().notifications();
        EXPECT_EQ(std::count(seen.begin(), seen.end(),
                             Notification{KorvanNotifyUpdateDownloaded, 0, &tag}),
                  1);
        {
            std::lock_guard<std::mutex> guard(downloaded.lock);
            EXPECT_EQ(downloaded.size, installerBytes().size());
            EXPECT_EQ(downloaded.digest, sha256(installerBytes()));
            EXPECT_EQ(downloaded.directory, std::vector<std::string>{"korvan.msi"});
        }
        // The mask drops the file type bits. For the missing directories this checks the mode the
        // library gave the innermost one: access for the owner alone.
        struct stat info;
        ASSERT_EQ(stat(downloaded.watchedDirectory.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST_F(UpdateTest, PlainHttpIsRefusedWithoutConnecting) {
    start(false);
    TempDir dir;
    const std::string path = dir / "korvan.msi";
    const std::string plain = peer->baseUrl(Listener::Http) + "/korvan.msi";
    peer->setRoute("GET", "/korvan.msi",
                   {RawAnswer::text(200, installerBytes(), "application/octet-stream")}, true);

    // Refused before any operation exists: the error is returned at once and the message carries
    // activity 0.
    EXPECT_EQ(korvan_download_update(plain.c_str(), path.c_str(), nullptr),
              KorvanErrorInvalidArgument);
    std::vector<Message> messages = Recorder::instance().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Invalid argument.");
    EXPECT_EQ(messages[0].activityId, 0u);

    forget();
    peer->setRoute("GET", "/moved", {RawAnswer::redirect(302, plain)});
    // The URL itself is acceptable, so the call succeeds. The refusal comes only once the redirect
    // to plain HTTP is received, and is reported as a message.
    ASSERT_EQ(korvan_download_update(httpsUrl("/moved").c_str(), path.c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(requestsOn("https").size(), 1u);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{
                                  "Redirect refused: too many, or from HTTPS to HTTP. (rarIRA)"});

    // Covers both attempts, the direct one and the redirected one.
    EXPECT_TRUE(requestsOn("http").empty());
    EXPECT_TRUE(entries(dir.path()).empty());
    EXPECT_EQ(downloadedCount(), 0);
}

// An older installer at the path stays as it was; nothing else is left.
TEST_F(UpdateTest, AnswerThatIsNoInstallerWritesNothing) {
    struct Case {
        const char* name;
        RawAnswer answer;
        std::string message;
    };
    const Case cases[] = {
        {"404 with an error document", xml(404, errorDocument("NoSuchApplication")),
         "Unknown application. Please download the latest version."},
        {"301 without Location, with a page",
         RawAnswer::text(301, "<html><body>Moved</body></html>", "text/html"),
         "The service answered with HTTP status 301 and no message. (rarIRA)"},
        {"301 without Location or body", RawAnswer::text(301, ""),
         "The service answered with HTTP status 301 and no message. (rarIRA)"},
        {"body cut short",
         [] {
             RawAnswer a = RawAnswer::text(200, installerBytes().substr(0, 1000));
             a.contentLength = static_cast<long long>(installerBytes().size());
             return a;
         }(),
         // libcurl's cause and the host follow the message.
         "Failed to perform request. " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)) +
             " (" + httpsUrl("").substr(std::string("https://").size()) + "). (rarIRA)"},
    };
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->reset();
        forget();
        TempDir dir;
        const std::string path = dir / "korvan.msi";
        // Gives the failed download something to damage: a target opened or truncated too early
        // would lose this text.
        writeFile(path, "older installer");
        peer->setRoute("GET", "/korvan.msi", {c.answer});
        ASSERT_EQ(korvan_download_update(httpsUrl("/korvan.msi").c_str(), path.c_str(), nullptr),
                  0);
        ASSERT_TRUE(waitForOperations());

        EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(readFile(path), "older installer");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"korvan.msi"});
        EXPECT_EQ(downloadedCount(), 0);
    }
}

TEST_F(UpdateTest, CancelledDownloadLeavesNoFile) {
    start(false);
    TempDir dir;
    const std::string path = dir / "korvan.msi";
    RawAnswer stalled = RawAnswer::text(200, installerBytes(), "application/octet-stream");
    // Holds the answer after 65536 of its 307217 bytes, so the download is still under way when it
    // is cancelled.
    stalled.stall = RawStall{64 * 1024, 0, "rest"};
    peer->setRoute("GET", "/korvan.msi", {stalled});
    ASSERT_EQ(korvan_download_update(httpsUrl("/korvan.msi").c_str(), path.c_str(), nullptr), 0);

    // Cancelled once the first part of the body is in.
    uint32_t activity = 0;
    // The condition also stores the id it finds. Progress above zero means that part of the body
    // has arrived, so the cancel hits a running transfer and not one about to start.
    ASSERT_TRUE(Recorder::instance().waitFor([&] {
        KorvanRecord* records = nullptr;
        size_t count = 0;
        korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr);
        for (size_t i = 0; i < count; ++i) {
            int32_t kind = 0;
            double progress = 0;
            if (korvan_record_get_int(&kind, &records[i], KorvanAttrKind) == 0 &&
                kind == KorvanOpDownloadUpdate &&
                korvan_record_get_double(&progress, &records[i], KorvanAttrProgress) == 0 &&
                progress > 0)
                activity = records[i].id;
        }
        // Each pass fetches a fresh table, so it is freed on each pass, found or not.
        korvan_free_records(records, count);
        return activity != 0;
    }));
    ASSERT_EQ(korvan_cancel_operation(activity, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // Released only after the operation has ended, so the remaining bytes cannot complete the
    // download.
    peer->release("rest");

    EXPECT_TRUE(entries(dir.path()).empty());
    EXPECT_EQ(downloadedCount(), 0);
    // A cancel the caller asked for is no failure to report.
    EXPECT_TRUE(messageTexts().empty());
}

TEST_F(UpdateTest, LinkPlantedAtTheTargetIsNeverFollowed) {
    start(false);
    TempDir dir;
    TempDir elsewhere;
    const std::string victim = elsewhere / "victim";
    writeFile(victim, "not to be touched");
    const std::string path = dir / "korvan.msi";
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    watch(path);
    peer->setRoute("GET", "/korvan.msi",
                   {RawAnswer::text(200, installerBytes(), "application/octet-stream")});
    ASSERT_EQ(korvan_download_update(httpsUrl("/korvan.msi").c_str(), path.c_str(), nullptr), 0);
    ASSERT_TRUE(waitForDownloaded());
    ASSERT_TRUE(waitForOperations());

    EXPECT_EQ(readFile(victim), "not to be touched");
    struct stat info;
    // lstat looks at the entry itself, where stat would follow a link. A regular file here means
    // that the link was replaced, not written through.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(sha256(readFile(path)), sha256(installerBytes()));
}

// A directory others may write into could hold their files and links.
TEST_F(UpdateTest, DirectoryThatIsNotPrivateIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool throughLink;
    };
    // One write bit for group or others is enough: 0770 has it for the group, 0703 for others. The
    // sticky bit in 01777 does not excuse it, and the last row shows that a link is judged by the
    // directory it leads to.
    const Case cases[] = {
        {"group-writable", 0770, false},
        {"writable by others", 0703, false},
        {"sticky and shared, as /tmp", 01777, false},
        {"link to a shared directory", 0777, true},
    };
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        TempDir dir;
        TempDir shared;
        // chmod sets the mode exactly, while a mode given at creation would be reduced by the
        // umask.
        ASSERT_EQ(chmod(shared.path().c_str(), c.mode), 0);
        std::string directory = shared.path();
        if (c.throughLink) {
            directory = dir / "link";
            ASSERT_EQ(symlink(shared.path().c_str(), directory.c_str()), 0);
        }
        const std::string path = directory + "/korvan.msi";
        // The directory is judged within the call, so the error is returned directly and no
        // download starts.
        EXPECT_EQ(korvan_download_update(httpsUrl("/korvan.msi").c_str(), path.c_str(), nullptr),
                  KorvanErrorOpenFile);
        EXPECT_EQ(messageTexts(), std::vector<std::string>{"Failed to open file."});
        EXPECT_TRUE(entries(shared.path()).empty());
    }
    // The peer's log is not reset between the cases, so this one check covers all of them.
    EXPECT_TRUE(peer->requests().empty());
}

} // namespace
