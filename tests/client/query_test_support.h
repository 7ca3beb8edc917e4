// Shared by the Query client tests: the parameters of a request target as
// the service decodes them, and signature version 1 as an independent
// Python reference computes it.
#ifndef KORVAN_TESTS_CLIENT_QUERY_TEST_SUPPORT_H
#define KORVAN_TESTS_CLIENT_QUERY_TEST_SUPPORT_H

#include "peers/json_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

inline std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The name=value pairs of a target's query, decoded, in URL order.
inline QueryPairs queryPairs(const std::string& target) {
    QueryPairs pairs;
    const size_t question = target.find('?');
    if (question == std::string::npos)
        return pairs;
    const std::string query = target.substr(question + 1);
    size_t at = 0;
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(at, amp - at);
        const size_t eq = pair.find('=');
        pairs.emplace_back(percentDecoded(pair.substr(0, eq)),
                           eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1)));
        at = amp + 1;
    }
    return pairs;
}

inline std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct ReferenceSignature {
    std::string stringToSign;
    std::string signature;
};

// Runs tests/support/sigv1_reference.py over the pairs.
inline ReferenceSignature referenceSignature(const QueryPairs& pairs, const std::string& secret) {
    std::string input = "{\"secret\": " + jsonQuoted(secret) + ", \"params\": [";
    for (size_t i = 0; i < pairs.size(); ++i)
        input += (i > 0 ? ", [" : "[") + jsonQuoted(pairs[i].first) + ", " +
                 jsonQuoted(pairs[i].second) + "]";
    input += "]}";
    char path[] = "/tmp/korvan-sigv1-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    std::ofstream(path, std::ios::binary) << input;
    const std::string command = std::string("python3 ") + KORVAN_PEERS_DIR +
                                "/../support/sigv1_reference.py < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (pipe != nullptr)
        pclose(pipe);
    std::remove(path);
    const JsonValue json = JsonValue::parse(output);
    return {json["string_to_sign"].asString(), json["signature"].asString()};
}

} // namespace korvan::test

#endif
