// The program started with one account against storage and compute peers
// of its own (every account lists both services at start).
#ifndef KORVAN_TESTS_PEERED_SESSION_H
#define KORVAN_TESTS_PEERED_SESSION_H

#include "program_session.h"

#include "peers/moto_peer.h"

#include <QString>

#include <memory>

class PeeredSession {
  public:
    // Starts both peers and the program with the account of that name;
    // with hideWindow the main window is hidden once it is up.
    explicit PeeredSession(const QString& accountName, bool hideWindow = true);
    ~PeeredSession();

    bool started() const { return account_ != 0; }
    // The account's record id; 0 when the start failed.
    uint account() const { return account_; }
    ProgramSession& program() { return *session_; }
    korvan::test::MotoPeer& s3() { return *s3_; }
    korvan::test::MotoPeer& ec2() { return *ec2_; }

  private:
    std::unique_ptr<korvan::test::MotoPeer> s3_;
    std::unique_ptr<korvan::test::MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
    uint account_ = 0;
};

#endif
