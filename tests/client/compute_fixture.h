// Shared by the compute suites: a compute Query client of the tests' own
// (signature version 1 over a plain socket, independent of the library) to
// put resources on a moto EC2 peer and read them back, and the library
// started against that peer with its tables read through the public API.
#ifndef KORVAN_TESTS_CLIENT_COMPUTE_FIXTURE_H
#define KORVAN_TESTS_CLIENT_COMPUTE_FIXTURE_H

#include "engine/settings.h"
#include "peers/base64.h"
#include "peers/moto_peer.h"
#include "peers/plain_http.h"
#include "support/recorder.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace korvan::test {

inline std::string queryEscape(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The texts of every <tag>...</tag> in document order.
inline std::vector<std::string> xmlValues(const std::string& xml, const std::string& tag) {
    std::vector<std::string> values;
    std::regex pattern("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pattern);
         it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1].str());
    return values;
}

inline std::string xmlValue(const std::string& xml, const std::string& tag) {
    std::vector<std::string> values = xmlValues(xml, tag);
    return values.empty() ? "" : values[0];
}

// Requests of the tests' own, signed as the service wants them.
class DirectEC2 {
  public:
    DirectEC2(int port, std::string accessKeyId, std::string secret)
        : port_(port), accessKeyId_(std::move(accessKeyId)), secret_(std::move(secret)) {}

    // The answer's body; the status in *status when given.
    std::string call(const std::string& action, std::map<std::string, std::string> params = {},
                     int* status = nullptr) {
        params["Action"] = action;
        params["Version"] = "2008-05-05";
        params["AWSAccessKeyId"] = accessKeyId_;
        params["SignatureVersion"] = "1";
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        params["Timestamp"] = stamp;
        std::vector<std::pair<std::string, std::string>> sorted(params.begin(), params.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(
                a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                [](char x, char y) { return std::tolower(x) < std::tolower(y); });
        });
        std::string signed_;
        for (const auto& [name, value] : sorted)
            signed_ += name + value;
        unsigned char digest[20];
        unsigned int length = 0;
        HMAC(EVP_sha1(), secret_.data(), static_cast<int>(secret_.size()),
             reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size(), digest,
             &length);
        sorted.emplace_back("Signature",
                            base64Encode(std::string(reinterpret_cast<char*>(digest), length)));
        std::string target = "/?";
        for (size_t i = 0; i < sorted.size(); ++i)
            target += (i ? "&" : "") + queryEscape(sorted[i].first) + "=" +
                      queryEscape(sorted[i].second);
        HttpRequest request;
        request.target = target;
        HttpAnswer answer = plainHttpExchange(port_, request);
        if (status)
            *status = answer.status;
        return answer.body;
    }

  private:
    int port_;
    std::string accessKeyId_;
    std::string secret_;
};

// The library started against one compute endpoint, with helpers that read
// its tables and wait for its listings.
class ComputeLibrary {
  public:
    void start(const std::string& endpoint) {
        reset_library_settings();
        ASSERT_EQ(korvan_set_setting("EC2Endpoint", endpoint.c_str()), 0);
        ASSERT_EQ(initLibrary(), 0);
    }
    uint32_t addAccount(const std::string& name, const std::string& accessKeyId,
                        const std::string& secret) {
        uint32_t id = 0;
        EXPECT_EQ(korvan_account_add(&id, name.c_str(), accessKeyId.c_str(), secret.c_str(), 1,
                                     nullptr),
                  0);
        return id;
    }
    void stop() {
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
        Recorder::instance().onResult = nullptr;
        Recorder::instance().onNotification = nullptr;
        reset_library_settings();
    }

    static size_t count(int notification, uint32_t value) {
        size_t n = 0;
        for (const Notification& seen : Recorder::instance().notifications())
            n += seen.id == notification && seen.value == value;
        return n;
    }

    // The account's records of the table once a listing started now has
    // finished (and every operation it set off has ended).
    static std::vector<KorvanRecord> list(int table, uint32_t accountId) {
        const int finished = 3 * table - 1;
        size_t before = count(finished, accountId);
        EXPECT_EQ(korvan_refresh_records(table, accountId, nullptr), 0);
        EXPECT_TRUE(Recorder::instance().waitFor(
            [&] { return count(finished, accountId) > before; }))
            << "table " << table;
        EXPECT_TRUE(waitForOperations());
        return records(table, accountId);
    }

    // Waits for the listing of the table that a change starts afterwards.
    static std::vector<KorvanRecord> afterChange(int table, uint32_t accountId, size_t before) {
        const int finished = 3 * table - 1;
        EXPECT_TRUE(Recorder::instance().waitFor(
            [&] { return count(finished, accountId) > before; }))
            << "table " << table;
        EXPECT_TRUE(waitForOperations());
        return records(table, accountId);
    }

    // A copy of the records (the values stay readable through the copies
    // kept in the returned vector's owner, see Records below).
    static std::vector<KorvanRecord> records(int table, uint32_t accountId) {
        KorvanRecord* copies = nullptr;
        size_t n = 0;
        std::vector<KorvanRecord> out;
        if (korvan_get_records(&copies, &n, table, accountId, nullptr) == 0) {
            held().push_back({copies, n});
            out.assign(copies, copies + n);
        }
        return out;
    }

    static std::string text(const KorvanRecord& record, int attribute) {
        char* value = nullptr;
        if (korvan_record_get_string(&value, &record, attribute) != 0 || !value)
            return "";
        std::string copy = value;
        std::free(value);
        return copy;
    }
    static int32_t integer(const KorvanRecord& record, int attribute) {
        int32_t value = -99;
        korvan_record_get_int(&value, &record, attribute);
        return value;
    }
    // The record whose text attribute is value (null when none).
    static const KorvanRecord* find(const std::vector<KorvanRecord>& records, int attribute,
                                    const std::string& value) {
        for (const KorvanRecord& record : records)
            if (text(record, attribute) == value)
                return &record;
        return nullptr;
    }

    static void freeHeld() {
        for (auto& [copies, n] : held())
            korvan_free_records(copies, n);
        held().clear();
    }

  private:
    static std::vector<std::pair<KorvanRecord*, size_t>>& held() {
        static std::vector<std::pair<KorvanRecord*, size_t>> copies;
        return copies;
    }
};

} // namespace korvan::test

#endif
