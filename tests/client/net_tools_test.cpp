// The transport's small tools: URL escaping, Base64, name/value lists, the
// UTC breakdown and the parse-state stack.
#include "net/base64.h"
#include "net/params.h"
#include "net/request.h"
#include "net/sax_stack.h"
#include "net/time_utc.h"
#include "net/url_escape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The input is a std::string so that a case can contain a NUL byte.
struct EscapeCase {
    std::string text;
    const char* escaped;
};

TEST(UrlEscape, EscapesEveryByteButLettersAndDigits) {
    const EscapeCase cases[] = {
        {"a b/c", "a%20b%2Fc"},     {"x-y.z", "x%2Dy%2Ez"},
        {"_~", "%5F%7E"},           {"+/=", "%2B%2F%3D"},
        {"Key09azAZ", "Key09azAZ"}, {"", ""},
        {"\xC3\xA9", "%C3%A9"}, // UTF-8 bytes one by one
        {"\xFF\x01", "%FF%01"},     {std::string("a\0b", 3), "a%00b"},
    };
    for (const EscapeCase& c : cases) {
        std::string appended;
        url_escape_append(appended, c.text);
        EXPECT_EQ(appended, c.escaped) << c.text;
        if (c.text.find('\0') != std::string::npos)
            continue; // the C entry point stops at the NUL
        char* out = nullptr;
        ASSERT_EQ(url_escape(&out, c.text.c_str()), KorvanRequestErrorNone);
        EXPECT_STREQ(out, c.escaped);
        url_escape_free(out);
    }
    // Starts as a non-null dummy, so the null check below proves that the failing call wrote to
    // out.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(url_escape(&out, nullptr), KorvanRequestErrorUrlEncode);
    EXPECT_EQ(out, nullptr);
}

struct Base64Case {
    std::string bytes;
    const char* text;
};

// The '#' filling shows whether the encoder reached the last byte: back() is NUL only if it wrote
// there. For 3 bytes the buffer is 5 long, four characters and the NUL.
std::string encode(const std::string& bytes) {
    std::vector<char> out(base64_encoded_size(bytes.size()), '#');
    EXPECT_EQ(base64_encode(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()),
              KorvanRequestErrorNone);
    EXPECT_EQ(out.back(), '\0') << "the NUL ends the buffer exactly";
    return out.data();
}

// Eight characters get a buffer of 3 * 2 + 4 = 10 bytes for at most 6 decoded ones. The result is
// built from the returned count, so decoded NUL bytes survive.
std::string decode(const std::string& text) {
    // The callers' buffer: 3 * (length / 4) + 4 bytes, cleared.
    std::vector<unsigned char> out(3 * (text.size() / 4) + 4, 0);
    size_t written = base64_decode(out.data(), text.data(), text.size());
    EXPECT_LE(written, out.size());
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The lengths 0 to 6 cover no padding, one "=" and two. The bytes 00 FF FE split into the
    // six-bit values 0, 15, 63 and 62, which reach both characters of the alphabet that are not
    // letters or digits.
    const Base64Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const Base64Case& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text) << c.text;
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, ThreeBytesGiveFourCharactersAndDecodeToThree) {
    // In standard C++ an array bound must be a constant, so base64_encoded_size has to stay usable
    // at compile time.
    char out[base64_encoded_size(3)];
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(base64_encode(out, bytes, 3), KorvanRequestErrorNone);
    EXPECT_EQ(std::strlen(out), 4u);
    unsigned char decoded[3 * (4 / 4) + 4] = {};
    EXPECT_EQ(base64_decode(decoded, out, 4), 3u);
    EXPECT_EQ(std::memcmp(decoded, bytes, 3), 0);
}

TEST(Base64, LongInputHasNoLineBreaksAndLineBreaksAreSkippedWhenDecoding) {
    std::string bytes;
    // The cast keeps the low eight bits. As 7 and 256 share no factor, the first 256 steps already
    // produce every byte value once.
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string text = encode(bytes);
    // 1000 bytes make 334 groups, the last one padded, and so 1336 characters.
    EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    std::string wrapped;
    // Lines of 64 characters end alternately in "\n" and "\r\n", the last and shorter one
    // included. As 64 is a multiple of 4, the breaks fall between groups of four characters.
    for (size_t i = 0; i < text.size(); i += 64)
        wrapped += text.substr(i, 64) + (i % 128 == 0 ? "\n" : "\r\n");
    EXPECT_EQ(decode(wrapped), bytes);
    EXPECT_EQ(decode("aGVs\nbG8="), "hello");
}

TEST(ParamList, PairsRunFromTheLastAddedAndAreCopies) {
    KorvanParam* list = nullptr;
    std::string name = "A";
    std::string value = "1";
    ASSERT_EQ(param_list_prepend(&list, name.c_str(), value.c_str()), 0);
    // The strings are overwritten after each call, so a list that kept the caller's pointers would
    // show "B" or "changed" in place of the earlier names.
    name = "B";
    value = "2";
    ASSERT_EQ(param_list_prepend(&list, name.c_str(), value.c_str()), 0);
    // A null value is accepted and reads back as an empty string, hence "C=" below.
    ASSERT_EQ(param_list_prepend(&list, "C", nullptr), 0);
    name = "changed";
    std::vector<std::string> seen;
    for (const KorvanParam* p = list; p != nullptr; p = p->next)
        seen.push_back(std::string(p->name) + "=" + p->value);
    EXPECT_EQ(seen, (std::vector<std::string>{"C=", "B=2", "A=1"}));
    param_list_free(list);
    param_list_free(nullptr);
}

// Year and month are written as people read them, so the test adds 1900 and 1 to the tm fields.
// The weekday counts from Sunday as 0, like tm_wday.
struct TimeCase {
    std::time_t time;
    int year, month, day, hour, minute, second, weekday;
};

TEST(GmtimeCopy, BreaksDownAsUtc) {
    // Besides the epoch, a Thursday, the cases hold the leap day of 2000, a century year that is a
    // leap year, the second before the epoch, and a time in 2100 that does not fit in a signed
    // 32-bit time_t.
    const TimeCase cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},           {1234567890, 2009, 2, 13, 23, 31, 30, 5},
        {951825600, 2000, 2, 29, 12, 0, 0, 2}, {-1, 1969, 12, 31, 23, 59, 59, 3},
        {4102444800, 2100, 1, 1, 0, 0, 0, 5},
    };
    for (const TimeCase& c : cases) {
        std::tm out{};
        // The result must be the caller's own struct, not a buffer shared between calls; a null
        // struct gives null.
        ASSERT_EQ(gmtime_copy(c.time, &out), &out) << c.time;
        EXPECT_EQ(out.tm_year + 1900, c.year) << c.time;
        EXPECT_EQ(out.tm_mon + 1, c.month) << c.time;
        EXPECT_EQ(out.tm_mday, c.day) << c.time;
        EXPECT_EQ(out.tm_hour, c.hour) << c.time;
        EXPECT_EQ(out.tm_min, c.minute) << c.time;
        EXPECT_EQ(out.tm_sec, c.second) << c.time;
        EXPECT_EQ(out.tm_wday, c.weekday) << c.time;
    }
    EXPECT_EQ(gmtime_copy(0, nullptr), nullptr);
}

TEST(SaxStack, ThirtyOneStatesAreSavedAndTheThirtySecondPushFindsItFull) {
    KorvanRequest request; // no task: nothing is reported
    for (int level = 1; level <= KORVAN_SAX_STACK_USED; ++level) {
        // Each level saves a different state, so the pops below also prove the order in which
        // states come back.
        request.state = level;
        ASSERT_EQ(sax_state_push(&request), KorvanRequestErrorNone) << level;
    }
    EXPECT_EQ(request.depth, 31);
    // State 32 is never stored among the 31 saved ones, yet it must return later. Two pushes are
    // refused, so two pops belong to them: the first leaves the state unread, the second brings 32
    // back. Both leave depth at 31, so the skipped levels have to be counted apart from it.
    request.state = 32;
    EXPECT_EQ(sax_state_push(&request), KorvanRequestErrorSaxStackFull);
    EXPECT_EQ(request.depth, 31) << "the state is not saved";
    EXPECT_EQ(request.state, KORVAN_SAX_STATE_UNREAD) << "the subtree is skipped";
    // Deeper elements stay skipped; their ends do not touch the saved states.
    EXPECT_EQ(sax_state_push(&request), KorvanRequestErrorSaxStackFull);
    EXPECT_EQ(sax_state_pop(&request), KorvanRequestErrorNone);
    EXPECT_EQ(request.state, KORVAN_SAX_STATE_UNREAD);
    // The end of the 32nd element restores the state its parent had.
    EXPECT_EQ(sax_state_pop(&request), KorvanRequestErrorNone);
    EXPECT_EQ(request.state, 32);
    EXPECT_EQ(request.depth, 31);
    // With the refused pushes paid off, the saved states return from 31 down to 1.
    for (int level = KORVAN_SAX_STACK_USED; level >= 1; --level) {
        ASSERT_EQ(sax_state_pop(&request), KorvanRequestErrorNone);
        EXPECT_EQ(request.state, level);
    }
    EXPECT_EQ(request.depth, 0);
    // An arbitrary state that shows whether a pop on the empty stack would overwrite it.
    request.state = 7;
    EXPECT_EQ(sax_state_pop(&request), KorvanRequestErrorSaxStackEmpty);
    EXPECT_EQ(request.state, 7) << "an empty pop changes nothing";
    EXPECT_EQ(request.depth, 0);
}

} // namespace
