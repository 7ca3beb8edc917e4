/*
 * Brings up two local peers, starts the program against their endpoints with one stored account,
 * and tears all three down again. An early return leaves the account id at 0, which is how
 * started() reports failure.
 */
#include "peered_session.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"

using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

PeeredSession::PeeredSession(const QString& accountName, bool hideWindow)
    : s3_(std::make_unique<MotoPeer>("s3")), ec2_(std::make_unique<MotoPeer>("ec2")),
      session_(std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint())) {
    if (!session_->valid())
        return;
    session_->storeAccounts({{accountName, kTestAccessKeyId, kTestSecretAccessKey}});
    if (!session_->start())
        return;
    KorvanWindow* main = ProgramSession::windows().first();
    KorvanTreeWidgetItem* node = ProgramSession::accountNode(main, accountName);
    // A main window without a node of that name also counts as a failed start.
    account_ = node ? node->recordId : 0;
    if (hideWindow)
        main->hide();
}

// The program goes before the peers it talks to.
PeeredSession::~PeeredSession() {
    session_.reset();
    ec2_.reset();
    s3_.reset();
}
