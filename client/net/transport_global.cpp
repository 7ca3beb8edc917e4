#include "net/transport_global.h"

#include "korvan.h"

#include <curl/curl.h>
#include <libxml/parser.h>

namespace {
std::string userAgentText;
}

int transport_global_init(const char* userAgent) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return KorvanRequestErrorStartFailed;
    xmlInitParser();
    userAgentText = userAgent ? userAgent : "";
    return KorvanRequestErrorNone;
}

void transport_global_cleanup() {
    curl_global_cleanup();
    userAgentText.clear();
}

const std::string& transport_user_agent() {
    return userAgentText;
}
