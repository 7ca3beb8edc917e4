// What the tests of the compute pages and dialogs share: a moto EC2 peer
// (with a storage peer for the listings every account starts) and the
// program started against them, resources made at the peer by the tests'
// own client, the store's compute tables as the pages see them, and the
// requests the peer received.
#ifndef KORVAN_TESTS_COMPUTE_PAGES_H
#define KORVAN_TESTS_COMPUTE_PAGES_H

#include "client/compute_fixture.h"

#include "korvan.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class PeeredSession;
class ProgramSession;

namespace compute_pages {

using Params = std::map<std::string, std::string>;

class ComputeSession {
  public:
    // Starts both peers and the program with one account, "Main".
    ComputeSession();
    ~ComputeSession();

    bool started() const { return account_ != 0; }
    uint account() const { return account_; }
    ProgramSession& program();
    korvan::test::MotoPeer& ec2();
    // A request of the tests' own to the peer; the answer's body.
    std::string call(const std::string& action, const Params& params = {});
    // The first machine image the peer lists.
    std::string firstImage();
    // An instance launched at the peer (with the key pair when given).
    std::string runDirect(const std::string& keyName = std::string(),
                          const std::string& zone = std::string());

    // Lists the table again and waits until a record with that text
    // attribute is (or, with present false, is no longer) in the store; its
    // record id, 0 when the wait ran out (or when it is gone).
    uint awaitRecord(int table, int attribute, const QString& value, bool present = true);
    // The parameters of every logged request of that action, in order.
    std::vector<Params> requestsOf(const std::string& action);
    // Waits until the peer logged count requests of the action.
    bool awaitRequests(const std::string& action, size_t count);

  private:
    std::unique_ptr<PeeredSession> session_;
    std::unique_ptr<korvan::test::DirectEC2> direct_;
    uint account_ = 0;
};

// The record id of the record of the table under the parent whose text
// attribute equals value; 0 when there is none.
uint recordId(int table, uint parent, int attribute, const QString& value);
// A text attribute of the record with that id; empty when there is none.
QString recordText(int table, uint parent, uint id, int attribute);
// An integer attribute of the record with that id; 0 when there is none.
int recordInt(int table, uint parent, uint id, int attribute);

} // namespace compute_pages

#endif
