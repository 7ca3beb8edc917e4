// Connections, TLS sessions and resolved names kept between the requests of
// one account: listing pages, batch items and later operations go out on a
// connection that is already open instead of a new TCP (and TLS) set-up each.
#ifndef KORVAN_NET_CONNECTION_SHARE_H
#define KORVAN_NET_CONNECTION_SHARE_H

typedef void CURL;

// Attaches the handle to the share of the account (its access key id; null
// or "" for requests without an account). libcurl reuses a kept connection
// only for the same scheme, host, port and TLS settings, so one share serves
// every endpoint of the account. False when the share cannot be set up: the
// request then simply opens a connection of its own.
bool connection_share_attach(CURL* handle, const char* accountKey);
// Closes every kept connection and frees the shares; only when no request
// is alive (transport clean-up).
void connection_shares_free();

#endif
