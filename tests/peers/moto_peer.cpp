/*
 * Drives a moto server process over plain HTTP and turns its request log into MotoRequest records.
 * The lease supplies the running process, whose READY data gives the port and endpoint; the log,
 * the reset and the clock go through control(), which makes one exchange with the peer and turns
 * any status but 200 into an exception.
 */
#include "peers/moto_peer.h"

#include <stdexcept>

#include "peers/base64.h"

namespace korvan::test {

const char* const kTestAccessKeyId = "AKIAKORVANTEST000001";
const char* const kTestSecretAccessKey = "korvan/Test+Secret/0123456789abcdefghijKLMN";

namespace {

// A missing text field reads as "", but a missing number or header list throws, because asString()
// alone accepts null.
MotoRequest motoRequest(const JsonValue& entry) {
    MotoRequest request;
    request.seq = static_cast<int>(entry["seq"].asInt());
    request.method = entry["method"].asString();
    request.host = entry["host"].asString();
    request.path = entry["path"].asString();
    for (const JsonValue& pair : entry["headers"].asArray())
        request.headers.emplace_back(pair.asArray().at(0).asString(),
                                     pair.asArray().at(1).asString());
    request.accessKey = entry["access_key"].asString();
    request.signature = entry["signature"].asString();
    request.stringToSign = entry["string_to_sign"].asString();
    request.errorCode = entry["error_code"].asString();
    request.status = static_cast<int>(entry["status"].asInt());
    request.bodyLength = entry["body_length"].asInt();
    request.bodySha256 = entry["body_sha256"].asString();
    // has() decides, since an absent body_base64 would read as "" and hide the plain body.
    request.body = entry.has("body_base64") ? base64Decode(entry["body_base64"].asString())
                                            : entry["body"].asString();
    return request;
}

} // namespace

MotoPeer::MotoPeer(const std::string& service, const std::string& accessKeyId,
                   const std::string& secretAccessKey)
    : service_(service), accessKeyId_(accessKeyId), secretAccessKey_(secretAccessKey),
      lease_("moto_peer.py", {"--service", service, "--access-key", accessKeyId, "--secret-key",
                              secretAccessKey}) {
    // The service and key pair are part of the peer's command, so a reused process already matches
    // them; its state and log still need clearing.
    if (lease_.reused())
        reset();
}

int MotoPeer::port() const {
    return static_cast<int>(lease_.process().ready()["port"].asInt());
}

std::string MotoPeer::endpoint() const {
    return lease_.process().ready()["endpoint"].asString();
}

HttpAnswer MotoPeer::control(const std::string& method, const std::string& target,
                             std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    HttpAnswer answer;
    try {
        answer = plainHttpExchange(port(), request, timeout);
    } catch (const std::runtime_error&) {
        // If the peer has died, this throws instead, with its exit status and last error output;
        // otherwise the original exchange error goes on.
        lease_.process().requireRunning(method + " " + target);
        throw;
    }
    if (answer.status != 200)
        throw std::runtime_error("moto peer refused " + method + " " + target + ": " + answer.body);
    return answer;
}

std::vector<MotoRequest> MotoPeer::requests() {
    return waitForRequests(0, std::chrono::milliseconds(0));
}

std::vector<MotoRequest> MotoPeer::waitForRequests(size_t count,
                                                   std::chrono::milliseconds timeout) {
    std::string target = "/__log?count=" + std::to_string(count) +
                         "&timeout=" + std::to_string(timeout.count() / 1000.0);
    // The HTTP limit is 30 seconds longer than the wait asked of the peer: a 20-second wait gets
    // 50, so an answer sent when the wait runs out still arrives.
    JsonValue log =
        JsonValue::parse(control("GET", target, timeout + std::chrono::seconds(30)).body);
    std::vector<MotoRequest> result;
    for (const JsonValue& entry : log["requests"].asArray())
        result.push_back(motoRequest(entry));
    return result;
}

void MotoPeer::reset() {
    control("POST", "/__reset", std::chrono::seconds(30));
}

std::time_t MotoPeer::clock() {
    const std::string date =
        control("GET", "/__log?count=0&timeout=0", std::chrono::seconds(30)).header("Date");
    std::tm parts{};
    if (strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts) == nullptr)
        return 0;
    // timegm() takes the fields as UTC; mktime() would shift the result by the local time zone.
    return timegm(&parts);
}

} // namespace korvan::test
