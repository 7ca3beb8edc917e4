#include "net/transport_global.h"

#include "korvan.h"
#include "net/connection_share.h"
#include "net/handle_pool.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <atomic>

namespace {

std::string userAgentText;

constexpr KorvanTransportTimeouts kDefaultTimeouts{30, 120};
std::atomic<long> connectSeconds{kDefaultTimeouts.connectSeconds};
std::atomic<long> stallSeconds{kDefaultTimeouts.stallSeconds};

// Answers are parsed without any DTD or external entity: nothing is loaded,
// from the network or from local files.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

} // namespace

int transport_global_init(const char* userAgent) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return KorvanRequestErrorStartFailed;
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternalEntity);
    userAgentText = userAgent ? userAgent : "";
    return KorvanRequestErrorNone;
}

void transport_global_cleanup() {
    // Kept handles first: they still point at the shares.
    handle_pool_free();
    connection_shares_free();
    curl_global_cleanup();
    userAgentText.clear();
}

const std::string& transport_user_agent() {
    return userAgentText;
}

KorvanTransportTimeouts transport_timeouts() {
    return {connectSeconds.load(), stallSeconds.load()};
}

void transport_set_timeouts(KorvanTransportTimeouts timeouts) {
    connectSeconds = timeouts.connectSeconds;
    stallSeconds = timeouts.stallSeconds;
}
