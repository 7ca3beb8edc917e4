/*
 * Implements the update check and the installer download as operations with separate init, perform
 * and finish steps. For a download, init validates the arguments and leaves an UpdateDownload in
 * the task, perform streams the body into its file, and finish either commits or discards that
 * file. The check keeps no data of its own; its answer reaches update_answer_handler through the
 * handler table, which may start a download in turn.
 */
#include "update/operations.h"

#include "engine/callbacks.h"
#include "engine/handlers.h"
#include "engine/library.h"
#include "engine/operation.h"
#include "engine/report.h"
#include "update/answer_handler.h"
#include "update/installer_file.h"
#include "update/requests.h"

#include <memory>
#include <new>
#include <string>

namespace {

// Carries a download from init to finish. The URI is a copy, so the caller's string need not
// outlive the start.
struct UpdateDownload : KorvanTaskData {
    std::string uri;
    SafeFile installer;
};

// The general table is set up first, then the answer slot is added to it. Only the check uses this
// variant.
void update_handler_table_init(KorvanHandlerTable* table, KorvanTask* task) {
    handler_table_init(table, task);
    handler_set(table, kUpdateAnswerSlot, update_answer_handler);
}

} // namespace

int update_check_init(KorvanTask*, const KorvanStartArgs&) {
    return KorvanErrorNone;
}

int update_check_perform(KorvanTask* task) {
    KorvanHandlerTable handlers;
    update_handler_table_init(&handlers, task);
    int rc = update_check_request(&handlers, task);
    // The exact request code is dropped here because update_check_request has already reported it.
    return rc == KorvanRequestErrorNone ? KorvanErrorNone : KorvanErrorRemoteRequest;
}

int update_download_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* uri = static_cast<const char*>(args.at(0));
    auto* path = static_cast<const char*>(args.at(1));
    // The URI is tested before anything is created on disk, so a refused one leaves no file or
    // directory behind.
    if (!path || !update_download_uri_allowed(uri))
        return KorvanErrorInvalidArgument;
    std::unique_ptr<UpdateDownload> download(new (std::nothrow) UpdateDownload);
    if (!download)
        return KorvanErrorNoMemory;
    try {
        download->uri = uri;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    int rc = installer_file_open(&download->installer, path);
    if (rc != KorvanErrorNone)
        return rc;
    // The task takes ownership only after each step has succeeded; on the earlier returns the
    // unique_ptr destroys the half-built download.
    task->data = std::move(download);
    return KorvanErrorNone;
}

int update_download_perform(KorvanTask* task) {
    auto* download = task->own<UpdateDownload>();
    // No answer slot: an update offer inside an error answer to a download
    // must not start yet another download.
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    // The installer stays with the task data; slot 34 writes to it through
    // the task's file only during the transfer.
    task->file = download->installer.file();
    int rc = update_download_request(&handlers, download->uri.c_str(), task);
    task->file = nullptr;
    return rc == KorvanRequestErrorNone ? KorvanErrorNone : KorvanErrorRemoteRequest;
}

// A task that has already reported an error loses its file and returns no second error. Otherwise
// the commit must succeed before the notification, so the host never hears of an installer that is
// not in place.
int update_download_finish(KorvanTask* task) {
    auto* download = task->own<UpdateDownload>();
    if (task->reported) {
        download->installer.discard();
        return KorvanErrorNone;
    }
    int rc = download->installer.commit();
    if (rc != KorvanErrorNone)
        return rc;
    notify_change(KorvanNotifyUpdateDownloaded, 0, task->userdata);
    return KorvanErrorNone;
}

// The second kind is registered only if the first was accepted; the first failure is what the
// caller gets.
int register_update_operations() {
    KorvanOperationDescriptor check;
    check.init = update_check_init;
    check.perform = update_check_perform;
    KorvanOperationDescriptor download;
    download.init = update_download_init;
    download.perform = update_download_perform;
    download.finish = update_download_finish;
    int rc = operation_register(KorvanOpCheckForUpdate, check);
    return rc != KorvanErrorNone ? rc : operation_register(KorvanOpDownloadUpdate, download);
}

// A failed start reaches the host twice: through the error report, under activity 0, and as the
// return value.
extern "C" int korvan_download_update(const char* uri, const char* path, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    int rc = operation_start(KorvanOpDownloadUpdate, nullptr, userdata, {uri, path});
    if (rc != KorvanErrorNone)
        report_error(rc, 0, userdata);
    return rc;
}
