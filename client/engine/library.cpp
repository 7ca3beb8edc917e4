// korvan_init and korvan_shutdown, the account functions and cancellation.
#include "engine/library.h"

#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/listings.h"
#include "engine/modules.h"
#include "engine/operation.h"
#include "engine/report.h"
#include "engine/running.h"
#include "engine/settings.h"
#include "files/upload_list.h"
#include "net/transport_global.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <chrono>
#include <thread>

namespace {

// Set at the end of a successful korvan_init and cleared by korvan_shutdown. The account and
// cancel functions test it before they touch the store.
bool initialized = false;
int language = 0;
std::string applicationId;

int register_core_schema() {
    KorvanSchemaRow accounts;
    accounts.notification = KorvanNotifyAccountListChanged;
    KorvanSchemaRow activities;
    // Activities have their parent in their own table, which lets a batch's activity hold those of
    // its items.
    activities.parentTable = KorvanTableActivities;
    activities.parentAttribute = KorvanAttrParent;
    activities.notification = KorvanNotifyActivityListChanged;
    int rc = store_set_schema(KorvanTableActivities, activities);
    return rc ? rc : store_set_schema(KorvanTableAccounts, accounts);
}

int register_modules() {
    size_t count = 0;
    const KorvanModule* modules = library_modules(&count);
    // Modules register in list order and the first error ends the start-up. Entries without a
    // register function are skipped.
    for (size_t i = 0; i < count; ++i) {
        if (!modules[i].registerOperations)
            continue;
        int rc = modules[i].registerOperations();
        if (rc != KorvanErrorNone)
            return rc;
    }
    // Comes last, so a kind it registers replaces the descriptor an earlier module gave.
    const KorvanModule* extra = library_extra_module();
    return extra && extra->registerOperations ? extra->registerOperations() : KorvanErrorNone;
}

void start_update_check() {
    // No endpoint setting or no registered check operation means there is no check, and neither is
    // an error.
    if (library_setting(KorvanSetting::UpdateEndpoint).empty())
        return;
    if (!operation_descriptor(KorvanOpCheckForUpdate))
        return;
    // A check that cannot start is no reason to fail the start-up.
    operation_start(KorvanOpCheckForUpdate, nullptr, nullptr, {});
}

// Operation threads are detached: cancel them and give them time to end
// before their store goes away.
void wait_for_operations() {
    // Cancelling only changes the stored state; the threads have to notice it themselves, as
    // batch_run does before starting each item.
    for (uint32_t activity : running_activities())
        activity_set_state(activity, KorvanActivityCancelled, nullptr);
    // Polls every 5 ms for at most 30 seconds, on a clock that changes to the system time do not
    // affect. Running out of time is not reported, so the caller counts the threads again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (operation_threads_running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool valid_callbacks(const KorvanCallbacks& c) {
    return c.mimeType && c.change && c.result && c.message && c.updatePath;
}

} // namespace

bool library_initialized() {
    return initialized;
}

int library_language() {
    return language;
}

const std::string& library_application_id() {
    return applicationId;
}

extern "C" {

int korvan_init(const char* appId, int languageIndex, KorvanMimeTypeCallback mimeType,
                KorvanChangeCallback change, KorvanResultCallback result,
                KorvanMessageCallback message, KorvanUpdatePathCallback updatePath) {
    KorvanCallbacks registered{mimeType, change, result, message, updatePath};
    // Refuses a second start, a missing application id, any language but 0 and a missing callback.
    // Nothing has been changed yet, so there is nothing to undo.
    if (initialized || !appId || languageIndex != 0 || !valid_callbacks(registered))
        return KorvanErrorInvalidArgument;
    applicationId = appId;
    int rc = transport_global_init(appId);
    // Only the application id has been set by now, so it alone is cleared. The transport's own
    // error code is passed on.
    if (rc != KorvanRequestErrorNone) {
        applicationId.clear();
        return rc;
    }
    language = languageIndex;
    set_mime_callback(mimeType);
    // Must be in place before start_update_check, whose operation may call back from its own
    // thread.
    callbacks_set(registered);
    rc = store_init();
    if (rc == KorvanErrorNone) {
        // Clearing has to come before register_modules, or it would wipe what the modules have
        // just registered.
        operation_clear_descriptors();
        listing_reset();
        rc = register_core_schema();
        if (rc == KorvanErrorNone)
            rc = register_modules();
        // Tears the store down only when store_init succeeded but a later registration failed; a
        // failed store_init skips this block.
        if (rc != KorvanErrorNone)
            store_teardown();
    }
    // Undoes the steps in reverse order, so a failed start leaves the library ready for another
    // korvan_init.
    if (rc != KorvanErrorNone) {
        callbacks_clear();
        set_mime_callback(nullptr);
        transport_global_cleanup();
        applicationId.clear();
        return rc;
    }
    initialized = true;
    start_update_check();
    return KorvanErrorNone;
}

int korvan_shutdown(void) {
    if (!initialized)
        return KorvanErrorNotInitialized;
    // Runs while the store and callbacks are still in place, because cancelling writes to
    // activities and sends notifications.
    wait_for_operations();
    // Cleared even if threads remain, so the account and cancel functions return
    // KorvanErrorNotInitialized from here on.
    initialized = false;
    // Threads that did not end in time still use the store, the callbacks
    // and libcurl: they are left to the process's end rather than freed
    // under them.
    if (operation_threads_running() > 0)
        return KorvanErrorNone;
    // No operation thread is left at this point, so what they shared can go: the store first, the
    // transport near the end.
    store_teardown();
    operation_clear_descriptors();
    listing_reset();
    callbacks_clear();
    set_mime_callback(nullptr);
    transport_global_cleanup();
    applicationId.clear();
    return KorvanErrorNone;
}

int korvan_account_add(uint32_t* id, const char* name, const char* accessKeyId,
                       const char* secretAccessKey, int plainHttp, void* userdata) {
    if (!initialized)
        return KorvanErrorNotInitialized;
    KorvanRecord* record = record_new(KorvanTableAccounts);
    if (!record) {
        report_error(KorvanErrorNoMemory, 0, userdata);
        return KorvanErrorNoMemory;
    }
    // Written before the insert, so a host that is notified during it can already know the id. On
    // failure the id names no stored account, so it counts only when the call returns
    // KorvanErrorNone.
    if (id)
        *id = record->id;
    int rc = record_set_string(record, KorvanAttrName, name);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrAccessKeyId, accessKeyId);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrSecretKey, secretAccessKey);
    if (rc == KorvanErrorNone)
        rc = record_set_int(record, KorvanAttrPlainHttp, plainHttp);
    if (rc == KorvanErrorNone)
        rc = record_set_int(record, KorvanAttrServices, 0);
    if (rc == KorvanErrorNone)
        rc = store_insert(record, userdata);
    // Any failed step leaves the record with this function, which frees it; after a successful
    // insert it is the store's.
    if (rc != KorvanErrorNone) {
        record_free(record);
        report_error(rc, 0, userdata);
    }
    return rc;
}

int korvan_account_modify(uint32_t id, const char* name, const char* accessKeyId,
                          const char* secretAccessKey, int plainHttp, void* userdata) {
    if (!initialized)
        return KorvanErrorNotInitialized;
    const int table = KorvanTableAccounts;
    // Each field is a store write of its own, and the first error skips the rest. If writing the
    // secret key fails, the new name and access key ID stay.
    int rc = store_set_string(table, id, KorvanAttrName, name, userdata);
    if (rc == KorvanErrorNone)
        rc = store_set_string(table, id, KorvanAttrAccessKeyId, accessKeyId, userdata);
    if (rc == KorvanErrorNone)
        rc = store_set_string(table, id, KorvanAttrSecretKey, secretAccessKey, userdata);
    if (rc == KorvanErrorNone)
        rc = store_set_int(table, id, KorvanAttrPlainHttp, plainHttp, userdata);
    if (rc != KorvanErrorNone)
        report_error(rc, 0, userdata);
    return rc;
}

int korvan_account_remove(uint32_t id, void* userdata) {
    if (!initialized)
        return KorvanErrorNotInitialized;
    // Its operations would only fail on the missing records: silence them.
    for (uint32_t activity : running_activities_of(id))
        activity_set_state(activity, KorvanActivityCancelled, userdata);
    // The cancellations come first, so that failures caused by the missing account belong to
    // cancelled activities, whose messages are dropped. The deletion does not wait for those
    // operations to end.
    return store_delete(KorvanTableAccounts, id, userdata);
}

int korvan_cancel_operation(uint32_t activityId, void* userdata) {
    if (!initialized)
        return KorvanErrorNotInitialized;
    // Cancelling an already cancelled activity returns KorvanErrorNone without a notification. An
    // unknown id is an error, reported with activity 0 because there is no activity to attach it
    // to.
    int rc = activity_set_state(activityId, KorvanActivityCancelled, userdata);
    if (rc != KorvanErrorNone)
        report_error(rc, 0, userdata);
    return rc;
}

} // extern "C"
