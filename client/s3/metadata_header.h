// The response-header function of the storage upload and file exchanges:
// it gathers the "X-Amz-Meta-" headers (prefix compared without regard to
// case; the name keeps the case the service sent) of the final response
// only: a status line starts a new response and drops what an earlier one
// (100 Continue, a followed redirect) brought. The pairs reach slot 9 once
// the transfer has completed (s3_metadata_deliver).
//
// A header line loses its line end by content (CR LF, or a bare LF); it is
// split at its first ":", the value is what follows with leading blanks
// skipped. A line without ":" after the prefix is passed over.
#ifndef KORVAN_S3_METADATA_HEADER_H
#define KORVAN_S3_METADATA_HEADER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct KorvanRequest;

struct S3PendingMetadata {
    std::vector<std::pair<std::string, std::string>> pairs;
};

// libcurl header function; request is the KorvanRequest. Always takes the
// whole line.
size_t s3_metadata_header(char* line, size_t size, size_t count, void* request);

// Hands the gathered pairs, in the order received, to slot 9 (when set).
void s3_metadata_deliver(KorvanRequest* request);

#endif
