// The object transfers' own messages: failures that have no error code of
// the store or the request layer, each naming the file or key it is about.
#ifndef KORVAN_S3OPS_OBJECT_MESSAGES_H
#define KORVAN_S3OPS_OBJECT_MESSAGES_H

#include <cstddef>
#include <cstdint>

enum ObjectMessage {
    ObjectMessageFileShrank = 0, // an upload's file ended before its size was sent
    ObjectMessageUnsafeKey = 1,  // a key that maps to no place inside the chosen directory
    ObjectMessageSameLocalPath = 2, // two selected objects map to one local path
    ObjectMessageNotFound = 3,      // a chosen object the service no longer lists
    ObjectMessageSameKey = 4        // two chosen files would be uploaded under one key
};

// Delivers the message about name through the message callback (the
// cancellation rules apply); more > 0 adds how many others were skipped
// for the same reason.
void report_object_message(int message, const char* name, size_t more, uint32_t activityId,
                           void* userdata);

#endif
