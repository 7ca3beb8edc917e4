/*
 * Refuses to start anything before the library is initialized, and sends a failed start through
 * public_fail because operation_start itself reports nothing.
 */
#include "engine/public_start.h"

#include "engine/library.h"
#include "engine/operation.h"
#include "engine/report.h"

int public_start(int kind, void* userdata, std::initializer_list<const void*> args) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    int rc = operation_start(kind, nullptr, userdata, args);
    return rc == KorvanErrorNone ? rc : public_fail(rc, userdata);
}

int public_fail(int code, void* userdata) {
    report_error(code, 0, userdata);
    return code;
}
