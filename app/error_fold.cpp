/*
 * Folds repeated failures into one message text. The caller groups texts by failureFoldKey and
 * passes a group to foldedFailuresText, which relies on its texts sharing one key. Both recognise
 * a transport failure through splitTransportFailure.
 */
#include "error_fold.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

void addOnce(QStringList& list, const QString& text) {
    if (!list.contains(text))
        list << text;
}

} // namespace

bool splitTransportFailure(const QString& text, TransportFailure* failure) {
    // The message ends at its first ". "; the host is the parenthesised word
    // before the closing mark (a cause may hold parentheses of its own).
    static const QRegularExpression pattern(
        QStringLiteral("^(.+?\\.) (.+) \\(([^()\\s]+)\\)\\. \\(rarIRA\\)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // For "Upload failed. Timed out (30 s) (h1). (rarIRA)" the message is "Upload failed.
    // (rarIRA)", the cause "Timed out (30 s)" and the host "h1". Without a match, failure keeps
    // its old content.
    failure->message = match.captured(1) + QStringLiteral(" (rarIRA)");
    failure->cause = match.captured(2);
    failure->host = match.captured(3);
    return true;
}

// Transport failures on one host share a key whatever their message or cause; other texts fold
// only with exact copies of themselves.
QString failureFoldKey(const QString& text) {
    TransportFailure failure;
    return splitTransportFailure(text, &failure) ? QStringLiteral("host ") + failure.host : text;
}

// The texts are MessageCenter's, whose boxes these are.
QString foldedFailuresText(const QStringList& texts) {
    if (texts.isEmpty())
        return QString();
    if (texts.size() == 1)
        return texts.first();
    QString text = texts.first();
    // Differing texts under one key are transport failures on one host, so the host is named once
    // and repeated messages and causes are listed once.
    if (texts.count(texts.first()) != texts.size()) {
        QStringList messages;
        QStringList causes;
        TransportFailure failure;
        for (const QString& each : texts) {
            if (!splitTransportFailure(each, &failure))
                continue;
            addOnce(messages, failure.message);
            addOnce(causes, failure.cause);
        }
        text = messages.join(QLatin1Char('\n')) + QLatin1Char('\n') +
               QCoreApplication::translate("MessageCenter", "Host: %1").arg(failure.host) +
               QLatin1Char('\n') +
               QCoreApplication::translate("MessageCenter", "Causes: %1")
                   .arg(causes.join(QStringLiteral("; ")));
    }
    // The count is put into its own sentence before joining, so a "%1" inside a failure text stays
    // as it is.
    return text + QStringLiteral("\n\n") +
           QCoreApplication::translate(
               "MessageCenter", "%1 operations failed this way; the Activity Window lists them.")
               .arg(texts.size());
}
