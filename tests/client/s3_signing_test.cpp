// Storage request signing and addressing: the string to sign, signatures
// against the published examples of the service's REST authentication
// documentation, the Date and Authorization lines, HTTP dates, bucket name
// validation and the URL of each addressing style.
#include "net/params.h"
#include "net/request.h"
#include "s3/bucket_names.h"
#include "s3/call.h"
#include "s3/signing.h"
#include "s3/times.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <utility>
#include <vector>


namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A header list in the order of the vector (the list puts each pair in
// front, so it is built from the back).
class ParamList {
  public:
    // The loop walks the vector backwards because each prepend becomes the new head: for {A, B} it
    // adds B, then A, and the list reads A, B. Order matters to the tests, since repeated headers
    // are resolved or joined in list order.
    explicit ParamList(const Headers& headers) {
        for (auto it = headers.rbegin(); it != headers.rend(); ++it)
            param_list_prepend(&head_, it->first.c_str(), it->second.c_str());
    }
    ~ParamList() { param_list_free(head_); }
    const KorvanParam* head() const { return head_; }

  private:
    // An empty header vector leaves this null, so the signing calls with no headers receive a null
    // list head.
    KorvanParam* head_ = nullptr;
};

// One row of the table: the inputs of s3_string_to_sign and the exact text it must give. The text
// members are plain pointers, so whatever they point into must outlive the table.
struct StringToSignCase {
    const char* name;
    int method;
    Headers headers; // in list order
    // Null stands for a request to the service root, where no bucket is written before the
    // resource.
    const char* bucket;
    const char* resource;
    const char* expected;
};

TEST(S3StringToSign, FollowsTheServiceRules) {
    const char* date = "Tue, 06 May 2008 14:07:03 GMT";
    std::string escapedKey;
    // The key is escaped as one path segment: the slash becomes %2F, the space %20 and the dot
    // %2E, behind a single leading slash. A failure stops the test here because a later row signs
    // this same text.
    ASSERT_EQ(s3_key_resource(escapedKey, "docs/a b.txt", ""), 0);
    EXPECT_EQ(escapedKey, "/docs%2Fa%20b%2Etxt");
    // The expected text is the method, Content-MD5, Content-Type and date, each on its own line,
    // then the sorted x-amz- lines, then the bucket and resource. An absent MD5 or type still
    // leaves its empty line, hence "GET\n\n\n" before the date. Other headers, such as
    // Content-Disposition, leave no trace. Names are lower-cased and values lose blanks at both
    // ends, so "  padded value \t" signs as "padded value".
    const StringToSignCase cases[] = {
        {"acl of a bucket", KorvanHttpGet, {}, "b", "/?acl",
         "GET\n\n\nTue, 06 May 2008 14:07:03 GMT\n/b/?acl"},
        {"service root has no bucket part", KorvanHttpGet, {}, nullptr, "/",
         "GET\n\n\nTue, 06 May 2008 14:07:03 GMT\n/"},
        {"path-style name signs as it is", KorvanHttpGet, {}, "Photos", "/?acl",
         "GET\n\n\nTue, 06 May 2008 14:07:03 GMT\n/Photos/?acl"},
        {"Content-MD5 and Content-Type lines", KorvanHttpPut,
         {{"Content-Type", "text/plain"}, {"Content-MD5", "XrY7u+Ae7tCTyyK7j1rNww=="},
          {"Content-Disposition", "attachment"}},
         "b", "/k", "PUT\nXrY7u+Ae7tCTyyK7j1rNww==\ntext/plain\nTue, 06 May 2008 14:07:03 GMT\n/b/k"},
        {"names without regard to case, the first of a name wins", KorvanHttpPut,
         {{"content-type", "image/png"}, {"CONTENT-TYPE", "text/plain"},
          {"x-AMZ-meta-Zeta", "z"}, {"X-Amz-Meta-alpha", "a"}},
         "b", "/k",
         "PUT\n\nimage/png\nTue, 06 May 2008 14:07:03 GMT\nx-amz-meta-alpha:a\nx-amz-meta-zeta:z\n/b/k"},
        {"values as the service reads them off the wire", KorvanHttpPut,
         {{"X-Amz-Meta-Pad", "  padded value \t"}}, "b", "/k",
         "PUT\n\n\nTue, 06 May 2008 14:07:03 GMT\nx-amz-meta-pad:padded value\n/b/k"},
        {"escaped key", KorvanHttpDelete, {}, "b", escapedKey.c_str(),
         "DELETE\n\n\nTue, 06 May 2008 14:07:03 GMT\n/b/docs%2Fa%20b%2Etxt"},
        {"HEAD", KorvanHttpHead, {}, "b", "/k", "HEAD\n\n\nTue, 06 May 2008 14:07:03 GMT\n/b/k"},
    };
    for (const StringToSignCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParamList headers(c.headers);
        EXPECT_EQ(s3_string_to_sign(c.method, headers.head(), date, c.bucket, c.resource),
                  c.expected);
    }
    // Added as an upload adds them: the list runs from the pair added last,
    // so "b" comes before "a", and the acl line sorts first.
    S3HeaderList added;
    // A repeated x-amz- name gives one line with its values joined by a comma and no space. The
    // list order decides the value order, so adding "a" and then "b" signs as "b,a"; a different
    // order would give a different signature.
    added.add("X-Amz-Meta-Tag", "a");
    added.add("X-Amz-Meta-Tag", "b");
    added.add("X-Amz-Acl", "public-read");
    EXPECT_EQ(s3_string_to_sign(KorvanHttpPut, added.head(), date, "b", "/k"),
              "PUT\n\n\nTue, 06 May 2008 14:07:03 GMT\nx-amz-acl:public-read\n"
              "x-amz-meta-tag:b,a\n/b/k");
}

// The examples of the service's REST authentication documentation
// (API version 2006-03-01): their request headers, their resource and the
// signature the documentation gives.
struct PublishedExample {
    const char* name;
    int method;
    Headers headers;
    // The date goes into the signed text as given, so the "+0000" ending must stay: writing GMT
    // instead would change the signature.
    const char* date;
    const char* bucket;
    const char* resource;
    // Base64 of the 20-byte HMAC-SHA1 digest, which is 28 characters with one "=" of padding.
    const char* signature;
};

TEST(S3Signature, MatchesThePublishedExamples) {
    const char* secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    // The upload row combines several rules: its two reviewer headers join in list order, its
    // metadata lines sort by lower-cased name, and its length, encoding and disposition headers
    // stay unsigned. The last row mixes %C3 and %c3, which must be signed as written, without
    // evening out the case of the escapes.
    const PublishedExample examples[] = {
        {"object GET", KorvanHttpGet, {}, "Tue, 27 Mar 2007 19:36:42 +0000", "johnsmith",
         "/photos/puppy.jpg", "bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
        {"object PUT", KorvanHttpPut, {{"Content-Type", "image/jpeg"}, {"Content-Length", "94328"}},
         "Tue, 27 Mar 2007 21:15:45 +0000", "johnsmith", "/photos/puppy.jpg",
         "MyyxeRY7whkBe+bq8fHCL/2kKUg="},
        {"list", KorvanHttpGet, {}, "Tue, 27 Mar 2007 19:42:41 +0000", "johnsmith", "/",
         "htDYFYduRNen8P9ZfE/s9SuKy0U="},
        {"fetch acl", KorvanHttpGet, {}, "Tue, 27 Mar 2007 19:44:46 +0000", "johnsmith", "/?acl",
         "c2WLPFtWHVgbEmeEG93a4cG37dM="},
        {"delete", KorvanHttpDelete, {}, "Tue, 27 Mar 2007 21:20:26 +0000", "johnsmith",
         "/photos/puppy.jpg", "lx3byBScXR6KzyMaifNkardMwNk="},
        {"upload with metadata",
         KorvanHttpPut,
         {{"X-Amz-Acl", "public-read"},
          {"content-type", "application/x-download"},
          {"Content-MD5", "4gJE4saaMU4BqNR0kLY+lw=="},
          {"X-Amz-Meta-ReviewedBy", "joe@johnsmith.net"},
          {"X-Amz-Meta-ReviewedBy", "jane@johnsmith.net"},
          {"X-Amz-Meta-FileChecksum", "0x02661779"},
          {"X-Amz-Meta-ChecksumAlgorithm", "crc32"},
          {"Content-Disposition", "attachment; filename=database.dat"},
          {"Content-Encoding", "gzip"},
          {"Content-Length", "5913339"}},
         "Tue, 27 Mar 2007 21:06:08 +0000", "static.johnsmith.net", "/db-backup.dat.gz",
         "ilyl83RwaSoYIEdixDQcA4OnAnc="},
        {"list all my buckets", KorvanHttpGet, {}, "Wed, 28 Mar 2007 01:29:59 +0000", nullptr, "/",
         "qGdzdERIC03wnaRNKh6OqZehG9s="},
        {"unicode keys", KorvanHttpGet, {}, "Wed, 28 Mar 2007 01:49:49 +0000", "dictionary",
         "/fran%C3%A7ais/pr%c3%a9f%c3%a8re", "DNEZGsoieTZ92F3bUfSPQcbGmlM="},
    };
    for (const PublishedExample& e : examples) {
        SCOPED_TRACE(e.name);
        ParamList headers(e.headers);
        std::string signature;
        // The string to sign is built first and then keyed with the secret, so a mismatch here can
        // come from either step. The preceding test checks the first step alone.
        ASSERT_EQ(s3_signature(signature, secret,
                               s3_string_to_sign(e.method, headers.head(), e.date, e.bucket,
                                                 e.resource)),
                  0);
        EXPECT_EQ(signature, e.signature);
    }
}

// Computes the expected signature directly with OpenSSL, so the request test does not compare
// s3_signature with itself.
std::string hmacSha1Base64(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    // Base64 turns every 3 bytes, or the rest of them, into 4 characters, and EVP_EncodeBlock adds
    // a terminating zero. With a 64-byte maximum digest that is 4 * 22 + 1 = 89 bytes. The
    // returned length leaves out the zero.
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

// Copies each line into its own string, so the result stays usable after the request's header list
// is released.
std::vector<std::string> headerLines(const KorvanRequest& request) {
    std::vector<std::string> lines;
    for (const curl_slist* l = request.headers; l != nullptr; l = l->next)
        lines.emplace_back(l->data);
    return lines;
}

TEST(S3SignRequest, AddsDateThenAuthorization) {
    KorvanCredentials credentials;
    std::string keyId = "AKIDEXAMPLE";
    std::string secret = "secret/with+chars";
    // The credentials take pointers into these two local strings, which must stay alive and
    // unchanged until signing is done.
    credentials.accessKeyId = keyId.data();
    credentials.secretAccessKey = secret.data();
    KorvanRequest request;
    ASSERT_EQ(request_init(&request, nullptr, nullptr), 0);
    ParamList headers(Headers{{"X-Amz-Acl", "private"}});
    ASSERT_EQ(s3_sign_request(&request, &credentials, "b", KorvanHttpPut, "/k", headers.head()),
              0);
    // The lines are copied before request_finish, and the checks follow it, so a failed check on
    // the lines does not skip the cleanup.
    std::vector<std::string> lines = headerLines(request);
    request_finish(&request);

    // Signing adds just these two lines: the x-amz-acl header is signed but not put on the request
    // by this call. The size must hold before the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    // The date comes from the clock, so its shape is checked here and not its value.
    ASSERT_THAT(lines[0], ::testing::MatchesRegex(
                              "Date: [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]+ "
                              "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] GMT"));
    // Skips the six characters of "Date: ". Signing the date taken from the request shows that the
    // date sent and the date signed are the same text.
    std::string date = lines[0].substr(6);
    std::string expected = hmacSha1Base64(secret, "PUT\n\n\n" + date + "\nx-amz-acl:private\n/b/k");
    EXPECT_EQ(lines[1], "Authorization: AWS AKIDEXAMPLE:" + expected);
}

TEST(S3HttpDate, UsesEnglishNamesAndUtc) {
    // The rows cover the epoch itself, the leap day of a century year divisible by 400, and a time
    // above the 32-bit signed limit of 2147483647.
    const std::pair<korvan_time_t, const char*> cases[] = {
        {1210082823, "Tue, 06 May 2008 14:07:03 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4102444800LL, "Fri, 01 Jan 2100 00:00:00 GMT"}, // past 2038
    };
    for (const auto& [time, text] : cases) {
        std::string out;
        ASSERT_TRUE(s3_format_http_date(time, out)) << time;
        EXPECT_EQ(out, text);
    }
    // Years the format cannot hold are refused, the greatest without overflow.
    for (korvan_time_t time : {korvan_time_t{253402300800LL}, korvan_time_t{-62167219201LL},
                               korvan_time_t{67767976233532799LL}}) {
        // The three times are the first second of year 10000, the last second before year 0, and
        // the last second of year 2147483647, the greatest 32-bit int, where adding one to the
        // year would overflow.
        std::string out;
        EXPECT_FALSE(s3_format_http_date(time, out)) << time << " gave " << out;
    }
}

TEST(S3BucketNames, RefuseWhatCouldLeaveTheEndpoint) {
    // Upper case, underscores and dotted digits are accepted, and three characters are enough.
    // "a.." passes because it is not made of dots alone, unlike the refused "...".
    const char* valid[] = {"mybucket", "MyBucket", "my.bucket", "my-bucket_2", "abc", "1.2.3.4",
                           "a.."};
    for (const char* name : valid)
        EXPECT_TRUE(s3_bucket_name_valid(name)) << name;
    // In a URL, "/", "?" and "#" end the host, "@" turns what precedes it into user information,
    // and ":" starts a port, so a name holding one could change where the request goes.
    const char* refused[] = {"evil.com/x",   "a?b",  "a#b", "user@evil.example", "evil.com:80",
                             "a b",          "a\tb", "a\nb", "", "b%2F", "\xC3\xBC" /* ü */,
                             "a\\b",
                             // Dot segments of a path, and names too short to exist.
                             ".", "..", "...", "a", "ab"};
    for (const char* name : refused)
        EXPECT_FALSE(s3_bucket_name_valid(name)) << name;
    // Null is refused as a name, although the signing and URL functions take a null bucket to mean
    // the service root.
    EXPECT_FALSE(s3_bucket_name_valid(nullptr));
}

struct UrlCase {
    const char* bucket;
    int plainHttp;
    const char* resource;
    // Null and empty both add nothing to the URL, not even a "?".
    const char* query;
    const char* expected;
};

TEST(S3RequestUrl, AddressesTheBucketByItsName) {
    korvan_set_setting("S3Endpoint", "s3.example.test:8080");
    // A bucket goes into the host name unless it has upper case, which host names do not preserve,
    // or a dot under HTTPS; then it leads the path. The query is joined with "?", or with "&" when
    // the resource already has one: "/k?acl" and "x=1" give "/k?acl&x=1".
    const UrlCase cases[] = {
        {nullptr, 0, "/", nullptr, "https://s3.example.test:8080/"},
        {"photos", 0, "/?acl", nullptr, "https://photos.s3.example.test:8080/?acl"},
        {"Photos", 0, "/?acl", nullptr, "https://s3.example.test:8080/Photos/?acl"},
        {"mybucket", 1, "/", nullptr, "http://mybucket.s3.example.test:8080/"},
        {"MyBucket", 1, "/", nullptr, "http://s3.example.test:8080/MyBucket/"},
        // A dotted name cannot match a one-label wildcard certificate.
        {"my.bucket", 0, "/", nullptr, "https://s3.example.test:8080/my.bucket/"},
        {"my.bucket", 1, "/", nullptr, "http://my.bucket.s3.example.test:8080/"},
        {"b", 1, "/", "prefix=a&max-keys=5", "http://b.s3.example.test:8080/?prefix=a&max-keys=5"},
        {"b", 1, "/k?acl", "x=1", "http://b.s3.example.test:8080/k?acl&x=1"},
        {"b", 1, "/", "", "http://b.s3.example.test:8080/"},
    };
    KorvanCredentials credentials;
    for (const UrlCase& c : cases) {
        credentials.plainHttp = c.plainHttp;
        std::string url;
        ASSERT_EQ(s3_request_url(url, &credentials, c.bucket, c.resource, c.query), 0);
        EXPECT_EQ(url, c.expected);
    }
    std::string url;
    // With its slash the resource is one character longer than KORVAN_REQUEST_TEXT_MAX, so it is
    // too long even before the scheme and host are added.
    std::string longResource = "/" + std::string(KORVAN_REQUEST_TEXT_MAX, 'k');
    EXPECT_EQ(s3_request_url(url, &credentials, "b", longResource.c_str(), nullptr),
              KorvanRequestErrorTooLong);
    // The endpoint setting outlives this test, so it is put back for tests that run later in the
    // same process.
    korvan_set_setting("S3Endpoint", "s3.amazonaws.com");
}

struct EndpointCase {
    const char* endpoint;
    const char* expected; // the URL of bucket "photos", resource "/?acl", plain HTTP
};

// Under an IP address or a name without a dot no bucket host name resolves.
TEST(S3RequestUrl, AnEndpointWithoutBucketHostNamesTakesEveryBucketByPath) {
    const EndpointCase cases[] = {
        {"127.0.0.1:9000", "http://127.0.0.1:9000/photos/?acl"},
        {"10.0.0.7", "http://10.0.0.7/photos/?acl"},
        {"[::1]:9000", "http://[::1]:9000/photos/?acl"},
        {"[2001:db8::5]", "http://[2001:db8::5]/photos/?acl"},
        {"localhost:9000", "http://localhost:9000/photos/?acl"},
        {"storage", "http://storage/photos/?acl"},
        {"s3.localhost:9000", "http://photos.s3.localhost:9000/?acl"},
        {"1.2.3.example:80", "http://photos.1.2.3.example:80/?acl"},
    };
    KorvanCredentials credentials;
    credentials.plainHttp = 1;
    for (const EndpointCase& c : cases) {
        // The endpoint changes between calls, so s3_request_url has to use the current setting
        // each time rather than one remembered from an earlier call.
        korvan_set_setting("S3Endpoint", c.endpoint);
        std::string url;
        ASSERT_EQ(s3_request_url(url, &credentials, "photos", "/?acl", nullptr), 0);
        EXPECT_EQ(url, c.expected) << c.endpoint;
    }
    korvan_set_setting("S3Endpoint", "s3.amazonaws.com");
}

} // namespace
