// The HTTP methods of the library's requests. The name table is shared with
// the storage signing, which puts the name into the string it signs.
#ifndef KORVAN_NET_HTTP_METHOD_H
#define KORVAN_NET_HTTP_METHOD_H

enum KorvanHttpMethod {
    KorvanHttpGet = 0,
    KorvanHttpPut = 1,
    KorvanHttpDelete = 2,
    KorvanHttpPost = 3,
    KorvanHttpHead = 4
};

constexpr int KORVAN_HTTP_METHOD_COUNT = 5;

// By KorvanHttpMethod.
inline constexpr const char* kHttpMethodNames[KORVAN_HTTP_METHOD_COUNT] = {
    "GET", "PUT", "DELETE", "POST", "HEAD",
};

#endif
