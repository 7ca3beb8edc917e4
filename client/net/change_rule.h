// Requests that change state at a service go out once. A change (every
// Query action but the reads, and every other request but a GET or HEAD)
// is sent on a connection of its own, closed after it: libcurl tries a
// request again only on a reused connection, so a change whose answer is
// lost is never sent a second time; it fails with
// KorvanRequestErrorAnswerLost instead, which says the change may have been
// made. Reads reuse kept connections.
#ifndef KORVAN_NET_CHANGE_RULE_H
#define KORVAN_NET_CHANGE_RULE_H

typedef void CURL;

// queryAction: the "Action" of a Query request, null for the other
// services. The reads are Describe*, Get*, List*, Select, Query and
// DomainMetadata; any other action counts as a change, whatever the
// method. Without an action every method but KorvanHttpGet and
// KorvanHttpHead counts as a change.
bool request_changes_state(int method, const char* queryAction);

// Sets the connection options of the next transfer of the handle: a
// connection of its own, closed after it, when fresh (a handle may be
// performed again, so the others set them back). False when libcurl
// refuses them.
bool change_rule_set_connection(CURL* handle, bool fresh);

// The request code of a transfer that ended with rc: a change whose
// transfer failed after its request went out becomes
// KorvanRequestErrorAnswerLost; everything else stays rc.
int change_rule_result(CURL* handle, bool change, int rc);

#endif
