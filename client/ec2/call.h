// One compute request from set-up to teardown: the common sequence of
// every builder of requests.h.
#ifndef KORVAN_EC2_CALL_H
#define KORVAN_EC2_CALL_H

#include "engine/handlers.h"
#include "query/params.h"

#include <initializer_list>
#include <string>

// Progress directions of the builders: the describe actions and the console
// output count their download, the others nothing.
constexpr int KORVAN_EC2_NO_PROGRESS = 0;
constexpr int KORVAN_EC2_DOWNLOAD = 2;

// Sets up the exchange, performs the GET of the parameters (a failed add
// is returned without sending), tears the exchange down and checks the
// answer's document element against the action.
int ec2_call(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
             QueryParams& params, int direction);

// A request of fixed parameters after "Action" (added in the order given).
struct Ec2Pair {
    const char* name;
    const char* value;
};
int ec2_call_with(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  KorvanTask* task, const char* action, std::initializer_list<Ec2Pair> pairs,
                  int direction = KORVAN_EC2_NO_PROGRESS);

// "a.b.c.d" of the address's first four bytes.
std::string ec2_dotted_address(const unsigned char* address);

#endif
