// Shared by the Query client tests: the parameters of a request target as
// the service decodes them, and signature version 1 as an independent
// Python reference computes it.
#ifndef KORVAN_TESTS_CLIENT_QUERY_TEST_SUPPORT_H
#define KORVAN_TESTS_CLIENT_QUERY_TEST_SUPPORT_H

#include "peers/json_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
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
        // An escape needs two characters after the '%'; a shorter one at the end is copied
        // unchanged. "%2B" becomes '+', while a literal '+' stays a plus and does not turn into a
        // space.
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
    // The <= keeps a last empty piece: "/?a=1&" gives (a, 1) and an empty pair, and "/?" gives one
    // empty pair. After the final piece, at is one past the size and the loop ends.
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(at, amp - at);
        // The first '=' splits the pair, so "k=a=b" gives the value "a=b". Decoding comes after
        // splitting, so an escaped '&' or '=' inside a value doesn't cut it.
        const size_t eq = pair.find('=');
        pairs.emplace_back(percentDecoded(pair.substr(0, eq)),
                           eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1)));
        at = amp + 1;
    }
    return pairs;
}

struct ReferenceSignature {
    std::string stringToSign;
    std::string signature;
};

struct SigningInput {
    QueryPairs pairs;
    std::string secret;
};

// Runs tests/support/sigv1_reference.py once over every input.
inline std::vector<ReferenceSignature> referenceSignatures(const std::vector<SigningInput>& inputs) {
    // Builds a JSON array such as [{"secret": "s", "params": [["Action", "Do"]]}]. The parameters
    // are arrays and not object keys, which preserves their order and any repeated names.
    std::string input = "[";
    for (size_t r = 0; r < inputs.size(); ++r) {
        input += (r > 0 ? ", {\"secret\": " : "{\"secret\": ") + jsonQuote(inputs[r].secret) +
                 ", \"params\": [";
        const QueryPairs& pairs = inputs[r].pairs;
        for (size_t i = 0; i < pairs.size(); ++i)
            input += (i > 0 ? ", [" : "[") + jsonQuote(pairs[i].first) + ", " +
                     jsonQuote(pairs[i].second) + "]";
        input += "]}";
    }
    input += "]";
    // A writable array, because mkstemp replaces the X characters with the name it has chosen.
    char path[] = "/tmp/korvan-sigv1-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    close(fd);
    // The temporary stream is destroyed at the end of this statement, so the data is written out
    // before the command below opens the file.
    std::ofstream(path, std::ios::binary) << input;
    const std::string command = std::string("python3 ") + KORVAN_PEERS_DIR +
                                "/../support/sigv1_reference.py < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t got;
    // Reads until the script closes its output; pclose then waits for it to end.
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (pipe != nullptr)
        pclose(pipe);
    // Removed before parsing, so an exception from unusable output doesn't leave the file behind.
    std::remove(path);
    const JsonValue json = JsonValue::parse(output);
    std::vector<ReferenceSignature> signatures;
    // Answers are matched to inputs by position, so the script must print one object per input in
    // the same order.
    for (size_t r = 0; r < inputs.size(); ++r)
        signatures.push_back({json.asArray().at(r)["string_to_sign"].asString(),
                              json.asArray().at(r)["signature"].asString()});
    return signatures;
}

// Starts Python for a single input; for several, referenceSignatures needs just one start.
inline ReferenceSignature referenceSignature(const QueryPairs& pairs, const std::string& secret) {
    return referenceSignatures({{pairs, secret}}).at(0);
}

} // namespace korvan::test

#endif
