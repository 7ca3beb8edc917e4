/*
 * Drives the program against a local EC2 peer and reads the result from two sides: the store's
 * tables and the peer's request log. ComputeSession owns the running session and a separate client
 * that changes the peer behind the program's back, so a test usually makes a resource directly,
 * waits for its record and then works with the record's id. The waits poll and share one time
 * limit, and a wait that runs out is reported through the return value.
 */
#include "compute_pages.h"

#include "peered_session.h"
#include "program_session.h"
#include "test_process.h"
#include "waits.h"

#include "client/query_test_support.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "korvan_utils.h"
#include "record_copy.h"

#include <QElapsedTimer>
#include <QTest>

using korvan::test::DirectEC2;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

namespace compute_pages {

namespace {

constexpr int kBound = korvan::test::kWaitBound;

} // namespace

ComputeSession::ComputeSession() {
    prepareTestProcess();
    session_ = std::make_unique<PeeredSession>("Main", false);
    // Needs the port of the running peer, so the session comes first. Members are destroyed in
    // reverse order, so the client also goes before the session.
    direct_ = std::make_unique<DirectEC2>(session_->ec2().port(), kTestAccessKeyId,
                                          kTestSecretAccessKey);
    account_ = session_->account();
}

// Defined here because the header just forward-declares PeeredSession, and unique_ptr needs the
// complete type to delete it.
ComputeSession::~ComputeSession() = default;

ProgramSession& ComputeSession::program() {
    return session_->program();
}

MotoPeer& ComputeSession::ec2() {
    return session_->ec2();
}

std::string ComputeSession::call(const std::string& action, const Params& params) {
    return direct_->call(action, params);
}

std::string ComputeSession::firstImage() {
    return korvan::test::xmlValue(call("DescribeImages"), "imageId");
}

std::string ComputeSession::runDirect(const std::string& keyName, const std::string& zone) {
    // A minimum and maximum of 1 launch a single instance, so there is one instanceId to pick from
    // the answer.
    Params params{{"ImageId", firstImage()}, {"MinCount", "1"}, {"MaxCount", "1"}};
    if (!keyName.empty())
        params["KeyName"] = keyName;
    if (!zone.empty())
        params["Placement.AvailabilityZone"] = zone;
    return korvan::test::xmlValue(call("RunInstances", params), "instanceId");
}

uint ComputeSession::awaitRecord(int table, int attribute, const QString& value, bool present) {
    korvan_refresh_records(table, account_, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kBound) {
        const uint id = recordId(table, account_, attribute, value);
        // With present true a non-zero id ends the wait; with present false an id of 0 does.
        if ((id != 0) == present)
            return id;
        // qWait() keeps the event loop running between looks, where a plain sleep would block it.
        QTest::qWait(20);
    }
    return 0;
}

std::vector<Params> ComputeSession::requestsOf(const std::string& action) {
    std::vector<Params> found;
    for (const korvan::test::MotoRequest& request : session_->ec2().requests()) {
        Params params;
        // A name that occurs twice keeps its last value.
        for (const auto& [name, value] : korvan::test::queryPairs(request.path))
            params[name] = value;
        if (params["Action"] == action)
            found.push_back(params);
    }
    return found;
}

// The count covers the whole log, not what came after the call: with two such requests already
// logged, waiting for one more means passing 3.
bool ComputeSession::awaitRequests(const std::string& action, size_t count) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kBound) {
        if (requestsOf(action).size() >= count)
            return true;
        QTest::qWait(20);
    }
    return false;
}

// The first match wins when several records share the text.
uint recordId(int table, uint parent, int attribute, const QString& value) {
    RecordCopy records;
    if (!records.read(table, parent))
        return 0;
    for (const KorvanRecord& record : records) {
        if (KorvanUtils::stringValue(&record, attribute) == value)
            return record.id;
    }
    return 0;
}

namespace {

// Runs read on the record with that id, when the store holds it.
template <typename Read> void withRecord(int table, uint parent, uint id, Read read) {
    RecordCopy records;
    if (!records.read(table, parent))
        return;
    for (const KorvanRecord& record : records) {
        // The copy is local to this function, so read must take what it needs before it returns.
        if (record.id == id)
            read(record);
    }
}

} // namespace

QString recordText(int table, uint parent, uint id, int attribute) {
    QString text;
    withRecord(table, parent, id, [&](const KorvanRecord& record) {
        text = KorvanUtils::stringValue(&record, attribute);
    });
    return text;
}

int recordInt(int table, uint parent, uint id, int attribute) {
    int value = 0;
    withRecord(table, parent, id, [&](const KorvanRecord& record) {
        value = KorvanUtils::intValue(&record, attribute);
    });
    return value;
}

} // namespace compute_pages
