// Signature version 1 and the URLs of the Query clients, against an
// independent Python reference written from AWS's public description.
#include "net/params.h"
#include "query/params.h"
#include "query/perform.h"
#include "query/signing.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvan::test;

namespace {

// A parameter list holding the pairs, the first pair at the head (URL order).
class ParamList {
  public:
    // Prepending puts each new pair in front, so the pairs are walked backwards: for {A, B}, B
    // goes in first and A then lands at the head.
    explicit ParamList(const QueryPairs& pairs) {
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
            param_list_prepend(&head, it->first.c_str(), it->second.c_str());
    }
    ~ParamList() { param_list_free(head); }
    // Public because signing is given its address and puts new parameters in front. The destructor
    // reads it at the end and so frees those as well.
    KorvanParam* head = nullptr;
};

// Walks from the head, so the result can be compared with a QueryPairs literal written in URL
// order.
QueryPairs pairsOf(const KorvanParam* head) {
    QueryPairs pairs;
    for (const KorvanParam* p = head; p != nullptr; p = p->next)
        pairs.emplace_back(p->name, p->value);
    return pairs;
}

TEST(QuerySigning, OrdersNamesWithoutRegardToCase) {
    // Chosen for the difficult orderings. "InstanceId.10" precedes "InstanceId.2" because
    // characters and not numbers are compared. "Instance_Id" precedes "Instanceid" because '_'
    // (95) is less than a lower-case 'i' (105); folding to upper case would reverse them.
    const QueryPairs pairs = {
        {"Version", "2008-05-05"},   {"InstanceId.2", "i-2"},     {"InstanceId.10", "i-10"},
        {"SecurityGroup.1", "web"},  {"SignatureVersion", "1"},   {"AWSAccessKeyId", "AKID"},
        {"Action", "RunInstances"},  {"Instance_Id", "u"},        {"Instanceid", "lower"},
    };
    ParamList list(pairs);
    EXPECT_EQ(query_string_to_sign(list.head),
              "ActionRunInstancesAWSAccessKeyIdAKIDInstance_IduInstanceidlowerInstanceId.10i-10"
              "InstanceId.2i-2SecurityGroup.1webSignatureVersion1Version2008-05-05");
    // The secret is left empty because just the string to sign is compared here, and that doesn't
    // depend on the key.
    EXPECT_EQ(query_string_to_sign(list.head), referenceSignature(pairs, "").stringToSign);
}

TEST(QuerySigning, SignsEveryParameterButTheSignatureLikeTheReference) {
    struct Case {
        const char* name;
        QueryPairs pairs;
        std::string secret;
    };
    // The values contain characters that URL escaping would change, and "%20", which must not be
    // decoded before signing. An empty value adds nothing but its name to the signed text.
    const Case cases[] = {
        {"describe images", {{"Action", "DescribeImages"}, {"Version", "2008-05-05"}}, "secret"},
        {"values are signed raw",
         {{"Action", "RunInstances"},
          {"UserData", "+/=+/"},
          {"GroupDescription", "caf\xC3\xA9 & more %20"},
          {"Empty", ""}},
         "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
        {"a non-ASCII secret", {{"Action", "ListDomains"}}, "s\xC3\xA9kr\xC3\xA9t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamList list(c.pairs);
        KorvanCredentials credentials;
        // The casts are needed because the fields are pointers to non-const char. The secret
        // points into c, which outlives the signing call.
        credentials.accessKeyId = const_cast<char*>("AKIDEXAMPLE");
        credentials.secretAccessKey = const_cast<char*>(c.secret.c_str());
        ASSERT_EQ(query_sign_request(nullptr, &credentials, &list.head), 0);
        const QueryPairs signedPairs = pairsOf(list.head);
        // Signing puts its four parameters in front of the caller's, so the last one added is at
        // the head: Signature, then Timestamp, SignatureVersion and AWSAccessKeyId.
        ASSERT_GE(signedPairs.size(), 4u);
        EXPECT_EQ(signedPairs[0].first, "Signature");
        EXPECT_EQ(signedPairs[1].first, "Timestamp");
        EXPECT_EQ(signedPairs[2], std::make_pair(std::string("SignatureVersion"), std::string("1")));
        EXPECT_EQ(signedPairs[3],
                  std::make_pair(std::string("AWSAccessKeyId"), std::string("AKIDEXAMPLE")));
        // 20 bytes in Base64: 28 characters, no line break.
        EXPECT_EQ(signedPairs[0].second.size(), 28u);
        EXPECT_EQ(signedPairs[0].second.find('\n'), std::string::npos);
        // The reference gets the list after signing, since the time stamp was chosen during
        // signing and can't be known beforehand. That list includes Signature, so both sides have
        // to leave it out in the same way.
        const ReferenceSignature reference = referenceSignature(signedPairs, c.secret);
        EXPECT_EQ(signedPairs[0].second, reference.signature);
        EXPECT_EQ(query_string_to_sign(list.head), reference.stringToSign);
    }
}

TEST(QuerySigning, TimeStampsAreUtcWithoutFraction) {
    std::string stamp;
    // 1210064670 is 14005 days and 32670 seconds after the epoch, and 32670 seconds are 9 hours, 4
    // minutes and 30 seconds. A conversion to local time would show a different hour in most
    // zones.
    ASSERT_TRUE(query_time_stamp(1210064670, stamp));
    EXPECT_EQ(stamp, "2008-05-06T09:04:30Z");
    ASSERT_TRUE(query_time_stamp(0, stamp));
    EXPECT_EQ(stamp, "1970-01-01T00:00:00Z");
}

TEST(QueryUrl, EscapesEveryByteButLettersAndDigitsInListOrder) {
    // The list is deliberately unsorted: the URL must keep its order, unlike the string to sign.
    // '-', '.', '_' and '~' are escaped too, although URLs allow them as they are.
    ParamList list({{"Signature", "a+b/c="}, {"Version", "2008-05-05"}, {"SignatureVersion", "1"},
                    {"CidrIp", "10.1.2.0/24"}, {"Action", "Do_It~"}});
    KorvanCredentials credentials;
    credentials.plainHttp = 1;
    std::string url;
    ASSERT_EQ(query_request_url(url, &credentials, "127.0.0.1:8773", list.head), 0);
    EXPECT_EQ(url, "http://127.0.0.1:8773/?Signature=a%2Bb%2Fc%3D&Version=2008%2D05%2D05&"
                   "SignatureVersion=1&CidrIp=10%2E1%2E2%2E0%2F24&Action=Do%5FIt%7E");
    // The value 1 selected http above; these neighbours of it must give https, so a stray value
    // doesn't turn encryption off.
    for (int plainHttp : {0, 2, -1}) {
        credentials.plainHttp = plainHttp;
        ASSERT_EQ(query_request_url(url, &credentials, "ec2.amazonaws.com", list.head), 0);
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(url.rfind("https://ec2.amazonaws.com/?Signature=", 0), 0u) << plainHttp;
    }
}

TEST(QueryUrl, RefusesUrlsBeyondTheirRoom) {
    KorvanCredentials credentials;
    const std::string prefix = "https://h/?A=";
    // The prefix has 13 characters and 'x' needs no escaping, so this URL comes to exactly
    // KORVAN_QUERY_URL_MAX - 1 characters, the longest accepted. The list further down is one
    // character longer and must be refused.
    ParamList fits({{"A", std::string(KORVAN_QUERY_URL_MAX - 1 - prefix.size(), 'x')}});
    std::string url;
    EXPECT_EQ(query_request_url(url, &credentials, "h", fits.head), 0);
    EXPECT_EQ(url.size(), KORVAN_QUERY_URL_MAX - 1);
    ParamList tooLong({{"A", std::string(KORVAN_QUERY_URL_MAX - prefix.size(), 'x')}});
    EXPECT_EQ(query_request_url(url, &credentials, "h", tooLong.head), KorvanRequestErrorTooLong);
}

TEST(QueryParamsList, NumbersListsFromOneAndKeepsTheFirstFailure) {
    const char* const ids[] = {"a", "b", "c"};
    QueryParams params("Do");
    params.addList("Id.", ids, 3, ".Name");
    // An empty list may come with a null pointer: it adds no parameter and is not a failure.
    params.addList("Empty.", nullptr, 0);
    EXPECT_EQ(params.result(), 0);
    // Each parameter is put at the head, so the list reads backwards: Id.3.Name first and Action,
    // which was there before the others, last.
    EXPECT_EQ(pairsOf(params.list()),
              (QueryPairs{{"Id.3.Name", "c"}, {"Id.2.Name", "b"}, {"Id.1.Name", "a"}, {"Action", "Do"}}));
    EXPECT_STREQ(params.action(), "Do");
}

} // namespace
