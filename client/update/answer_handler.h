// What the library does with an Update of the service's answer.
#ifndef KORVAN_UPDATE_ANSWER_HANDLER_H
#define KORVAN_UPDATE_ANSWER_HANDLER_H

#include "update/parser.h"

// Handler slot 0. An automatic update asks the host for a local path and
// starts the download at once; any other policy hands the offer to the host
// as result kind 10. An Update without URI or Message is refused with the
// service's unknown-error message; a download that cannot start (no path,
// no https URI) is reported on the check's activity, which is marked failed.
void update_answer_handler(KorvanUpdateAnswer* answer, KorvanTask* task);

#endif
