// Library settings: service endpoints, the certificate bundle and the
// addresses two storage messages end with. Set by the host, usually before
// korvan_init; read by the transport, the request builders and the messages.
#ifndef KORVAN_ENGINE_SETTINGS_H
#define KORVAN_ENGINE_SETTINGS_H

#include "korvan.h"

#include <string>

// TODO(lead): move to korvan.h
#ifdef __cplusplus
extern "C" {
#endif
/* Sets the library setting called name to a copy of value. May be called
 * before korvan_init and from any thread. Names and defaults:
 *   "S3Endpoint"           "s3.amazonaws.com"
 *   "EC2Endpoint"          "ec2.amazonaws.com"
 *   "SimpleDBEndpoint"     "sdb.amazonaws.com"
 *   "UpdateEndpoint"       ""  (empty: no update check)
 *   "CABundle"             "/etc/ssl/certs/ca-certificates.crt"
 *                          (an empty value restores the default; peer
 *                          verification is never turned off)
 *   "CustomerServiceEmail" "aws@amazon.com"
 *   "SignUpAddress"        "http://aws.amazon.com/s3"
 * Returns 0; KorvanErrorInvalidArgument for a null name or value or a name
 * that is not listed here (names are case-sensitive); KorvanErrorNoMemory
 * when the copy cannot be made. */
int korvan_set_setting(const char* name, const char* value);
#ifdef __cplusplus
}
#endif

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
