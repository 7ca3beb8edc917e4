/*
 * Passes what the library reports on to MessageCenter, whose timer delivers it on the GUI thread.
 * Events and errors are queued there, while a result keeps its calling thread waiting until it has
 * been consumed.
 */
#include "library_callbacks.h"

#include "korvan.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "update_flow.h"

#include <QFile>

#include <cstring>

void eventCallback(int notification, uint32_t parentId, void* userdata) {
    MessageCenter::instance()->postEvent(notification, parentId, userdata);
}

void resultCallback(int kind, void* data, size_t count, uint32_t activityId, void* userdata) {
    // Handled here because MessageCenter emits no signal for key pairs.
    if (kind == KorvanResultKeyPair && data) {
        const auto* keyPair = static_cast<const KorvanKeyPair*>(data);
        KorvanUtils::setPrivateKey(QString::fromUtf8(keyPair->name),
                                   QString::fromUtf8(keyPair->fingerprint),
                                   QString::fromUtf8(keyPair->material));
    }
    MessageCenter::instance()->postResult(kind, data, count, activityId, userdata);
}

void errorCallback(const char* text, uint32_t activityId, void* userdata) {
    MessageCenter::instance()->postError(text, activityId, userdata);
}

void installerPathCallback(char** outPath) {
    *outPath = nullptr;
    // An empty path leaves the null set above as the answer.
    const QString path = UpdateFlow::installerPath();
    if (!path.isEmpty())
        *outPath = strdup(QFile::encodeName(path).constData());
}
