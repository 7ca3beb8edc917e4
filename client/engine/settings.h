// Library settings: service endpoints, the certificate bundle and the
// addresses two storage messages end with. Set by the host, usually before
// korvan_init; read by the transport, the request builders and the messages.
#ifndef KORVAN_ENGINE_SETTINGS_H
#define KORVAN_ENGINE_SETTINGS_H

#include "korvan.h"

#include <string>

enum class KorvanSetting {
    S3Endpoint,
    EC2Endpoint,
    SimpleDBEndpoint,
    UpdateEndpoint,
    CABundle,
    CustomerServiceEmail,
    SignUpAddress,
};

// A copy of the current value; safe to call from any thread.
std::string library_setting(KorvanSetting which);

// Puts every setting back to its default (for tests).
void reset_library_settings();

#endif
