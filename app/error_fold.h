// Which of the library's failures share one warning box, and what the box
// says. A failed transfer reads "<message> <cause> (<host>). (rarIRA)";
// one outage of a service gives such failures with several causes of
// libcurl's, and they fold by their host. Any other failure folds with the
// same text.
#ifndef KORVAN_APP_ERROR_FOLD_H
#define KORVAN_APP_ERROR_FOLD_H

#include <QString>
#include <QStringList>

struct TransportFailure {
    QString message; // the request message, with the library's mark
    QString cause;   // libcurl's name of what failed
    QString host;    // where: host and port
};

// The parts of a failed transfer's text; false for any other text.
bool splitTransportFailure(const QString& text, TransportFailure* failure);

// What failures fold by: "host " and the host for a failed transfer, the
// text itself otherwise.
QString failureFoldKey(const QString& text);

// The box of several failures of one fold key: their text when they all
// share it, else (transfers to one host with several causes) each message
// once, the host once and the causes; then how many failed.
QString foldedFailuresText(const QStringList& texts);

#endif
