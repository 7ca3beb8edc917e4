/*
 * Scripts and queries a raw_peer.py process. Ports and CA files come from the data the process
 * gives when ready; everything else goes through control(), which makes one plain HTTP exchange
 * with the control port and parses the JSON answer. Answers are turned into JSON on the way out,
 * and log entries are turned back into RawRequest values on the way in.
 */
#include "peers/raw_peer.h"

#include <sstream>
#include <stdexcept>

#include "peers/base64.h"

namespace korvan::test {

namespace {

// The same names serve as --listen arguments and as keys of the "ports" object in the ready data,
// so both sides must spell them alike.
const char* listenerName(Listener listener) {
    switch (listener) {
    case Listener::Http:
        return "http";
    case Listener::Https:
        return "https";
    case Listener::HttpsUntrusted:
        return "https-untrusted";
    case Listener::HttpsWrongHost:
        return "https-wrong-host";
    }
    return "http";
}

// Repeats the option for each listener: {Http, Https} becomes "--listen http --listen https".
std::vector<std::string> listenArguments(const std::vector<Listener>& listeners) {
    std::vector<std::string> arguments;
    for (Listener listener : listeners) {
        arguments.emplace_back("--listen");
        arguments.emplace_back(listenerName(listener));
    }
    return arguments;
}

std::string answersJson(const std::vector<RawAnswer>& answers) {
    std::string json = "[";
    for (size_t i = 0; i < answers.size(); ++i)
        json += (i ? "," : "") + answers[i].toJson();
    return json + "]";
}

// Headers travel as an array of [name, value] pairs, which keeps their order and repeated names;
// an object would not.
HeaderList headerPairs(const JsonValue& array) {
    HeaderList headers;
    for (const JsonValue& pair : array.asArray())
        headers.emplace_back(pair.asArray().at(0).asString(), pair.asArray().at(1).asString());
    return headers;
}

RawRequest rawRequest(const JsonValue& entry) {
    RawRequest request;
    request.seq = static_cast<int>(entry["seq"].asInt());
    request.connection = static_cast<int>(entry["connection"].asInt());
    request.listener = entry["listener"].asString();
    request.port = static_cast<int>(entry["port"].asInt());
    request.tls = entry["tls"].asBool();
    request.sni = entry["sni"].asString();
    request.requestLine = entry["request_line"].asString();
    request.method = entry["method"].asString();
    request.target = entry["target"].asString();
    request.version = entry["version"].asString();
    request.headers = headerPairs(entry["headers"]);
    // Tells an empty body from one that the log left out: either key means the body was kept. The
    // base64 form takes precedence over the plain text below.
    request.bodyKept = entry.has("body") || entry.has("body_base64");
    request.body = entry.has("body_base64") ? base64Decode(entry["body_base64"].asString())
                                            : entry["body"].asString();
    request.bodyLength = entry["body_length"].asInt();
    request.bodySha256 = entry["body_sha256"].asString();
    request.bodyComplete = entry["body_complete"].asBool();
    request.chunked = entry["chunked"].asBool();
    request.sentContinue = entry["sent_continue"].asBool();
    request.answeredBy = entry["answered_by"].asString();
    return request;
}

} // namespace

RawAnswer RawAnswer::text(int status, const std::string& body, const std::string& contentType) {
    RawAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", contentType}};
    answer.body = body;
    return answer;
}

RawAnswer RawAnswer::redirect(int status, const std::string& location) {
    RawAnswer answer;
    answer.status = status;
    answer.headers = {{"Location", location}};
    return answer;
}

// Works on a copy, so the original can still be used unsplit; piecePause is carried over.
RawAnswer RawAnswer::inPieces(int min, int max) const {
    RawAnswer answer = *this;
    answer.pieceMin = min;
    answer.pieceMax = max;
    return answer;
}

// Writes the JSON object by hand. The reason, length, pieces and stall appear only when set, while
// the flags at the end are always written.
std::string RawAnswer::toJson() const {
    std::ostringstream json;
    json << "{\"status\":" << status;
    if (!reason.empty())
        json << ",\"reason\":" << jsonQuote(reason);
    json << ",\"headers\":[";
    for (size_t i = 0; i < headers.size(); ++i)
        json << (i ? "," : "") << "[" << jsonQuote(headers[i].first) << ","
             << jsonQuote(headers[i].second) << "]";
    json << "]";
    // A body file wins over `body`. The body goes as base64 because it may hold bytes that a JSON
    // string cannot carry.
    if (!bodyFile.empty())
        json << ",\"body_file\":" << jsonQuote(bodyFile);
    else
        json << ",\"body_base64\":" << jsonQuote(base64Encode(body));
    // Three cases: false for no Content-Length at all, a number for a forced one, and no key when
    // neither is set. Omitting wins if both are given.
    if (omitContentLength)
        json << ",\"content_length\":false";
    else if (contentLength)
        json << ",\"content_length\":" << *contentLength;
    // pieceMin alone switches this on: inPieces(1, 3) gives "pieces":[1,3] with
    // "piece_pause":0.001, while a pieceMin of 0 leaves both keys out whatever pieceMax is.
    if (pieceMin > 0)
        json << ",\"pieces\":[" << pieceMin << "," << pieceMax
             << "],\"piece_pause\":" << piecePause;
    if (stall) {
        // A named gate takes the place of the seconds, so only one of the two is sent. Each branch
        // also closes the stall object.
        json << ",\"stall\":{\"at\":" << stall->at;
        if (!stall->gate.empty())
            json << ",\"gate\":" << jsonQuote(stall->gate) << "}";
        else
            json << ",\"seconds\":" << stall->seconds << "}";
    }
    json << ",\"drop\":" << (drop ? "true" : "false")
         << ",\"continue\":" << (sendContinue ? "true" : "false")
         << ",\"read_body\":" << (readBody ? "true" : "false")
         << ",\"close\":" << (close ? "true" : "false") << "}";
    return json.str();
}

RawPeer::RawPeer(std::vector<Listener> listeners)
    : process_("raw_peer.py", listenArguments(listeners)) {}

// Only listeners passed to the constructor are opened, so asking for another one ends in the
// exception below.
int RawPeer::port(Listener listener) const {
    const JsonValue& port = process_.ready()["ports"][listenerName(listener)];
    if (port.isNull())
        throw std::runtime_error(std::string("the raw peer has no listener ") +
                                 listenerName(listener));
    return static_cast<int>(port.asInt());
}

// The three TLS listeners share the host name localhost and differ only in their port.
std::string RawPeer::baseUrl(Listener listener) const {
    std::string host = listener == Listener::Http ? "http://127.0.0.1:" : "https://localhost:";
    return host + std::to_string(port(listener));
}

std::string RawPeer::caFile() const {
    return process_.ready()["ca_file"].asString();
}

std::string RawPeer::untrustedCaFile() const {
    return process_.ready()["untrusted_ca_file"].asString();
}

// The single path for commands to the peer. It blocks until the peer has answered, and any status
// but 200 becomes an exception that carries the peer's own text.
JsonValue RawPeer::control(const std::string& method, const std::string& target,
                           const std::string& body, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.body = body;
    HttpAnswer answer;
    try {
        int controlPort = static_cast<int>(process_.ready()["control_port"].asInt());
        answer = plainHttpExchange(controlPort, request, timeout);
    } catch (const std::runtime_error&) {
        // Consults the process before passing the error on, since a failed exchange may only be a
        // symptom of a peer that has exited.
        process_.requireRunning(method + " " + target);
        throw;
    }
    if (answer.status != 200)
        throw std::runtime_error("raw peer refused " + method + " " + target + ": " + answer.body);
    return JsonValue::parse(answer.body);
}

void RawPeer::setAnswers(const std::vector<RawAnswer>& answers, bool repeatLast) {
    control("PUT", "/answers",
            "{\"answers\":" + answersJson(answers) +
                ",\"repeat_last\":" + (repeatLast ? "true" : "false") + "}");
}

void RawPeer::setRoute(const std::string& method, const std::string& path,
                       const std::vector<RawAnswer>& answers, bool repeatLast) {
    // "Any method" is sent as JSON null, not as an empty string.
    std::string methodJson = method.empty() ? "null" : jsonQuote(method);
    control("PUT", "/route",
            "{\"method\":" + methodJson + ",\"path\":" + jsonQuote(path) + ",\"answers\":" +
                answersJson(answers) + ",\"repeat_last\":" + (repeatLast ? "true" : "false") + "}");
}

void RawPeer::release(const std::string& gate) {
    control("POST", "/release", "{\"gate\":" + jsonQuote(gate) + "}");
}

void RawPeer::reset() {
    control("POST", "/reset");
}

// A count of 0 is met at once, so this returns the log as it stands.
std::vector<RawRequest> RawPeer::requests() {
    return waitForRequests(0, std::chrono::milliseconds(0));
}

std::vector<RawRequest> RawPeer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
    // Dividing by 1000.0 keeps fractions of a second: 1500 ms is sent as 1.500000.
    std::string target = "/log?count=" + std::to_string(count) +
                         "&timeout=" + std::to_string(timeout.count() / 1000.0);
    // The waiting happens in the peer, so the exchange gets 30 seconds more than the peer does;
    // with the default of 20 seconds it may take 50. With equal limits the client could give up
    // just before the log arrives.
    JsonValue log = control("GET", target, "", timeout + std::chrono::seconds(30));
    std::vector<RawRequest> result;
    for (const JsonValue& entry : log["requests"].asArray())
        result.push_back(rawRequest(entry));
    return result;
}

} // namespace korvan::test
