// Failures become texts of the message tables and reach the host through
// the message callback, unless the operation they belong to was cancelled.
#ifndef KORVAN_ENGINE_REPORT_H
#define KORVAN_ENGINE_REPORT_H

#include "engine/task.h"

// Delivers the store message of a KorvanError (never KorvanErrorRemoteRequest,
// which means the failure was reported already). Further arguments fill the
// message's format.
void report_error(int code, uint32_t activityId, void* userdata, ...);
// Delivers the request message of a KorvanRequestError; nothing for an
// aborted transfer (the consequence of a cancellation). status fills the
// KorvanRequestErrorHttpStatus text; the cause of a failed, timed-out or
// lost transfer (what failed and where, or null) goes in before the text's
// closing mark: "Failed to perform request. Couldn't connect to server
// (127.0.0.1:9). (rarIRA)", so that the host shows which service failed.
void report_request_error(int code, uint32_t activityId, void* userdata, long status = 0,
                          const char* cause = nullptr);
// The same with the task's activity, userdata, last status and cause.
void report_task_request_error(int code, const KorvanTask* task);
// Handler slots 36 and 37: a service error answer (entry of the service
// message table) and an XML error; both mark the task as reported.
void report_service_error(int index, KorvanTask* task);
void report_xml_error(int index, KorvanTask* task);
// Drops messages of cancelled activities and of items of cancelled batches.
void deliver_message(const char* text, uint32_t activityId, void* userdata);

#endif
