// The (state, element) transitions of every answer parser, found through
// their compile-time index: every row is found, and a name a state does not
// list (a prefix, a longer name, the same first letters, another case, a
// name of another state) gives the unread state.
#include "ec2/parser.h"
#include "net/sax_transitions.h"
#include "s3/parser.h"
#include "sdb/parser.h"
#include "update/parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Parser {
    const char* name;
    SaxTransitionTable (*table)();
};

void PrintTo(const Parser& parser, std::ostream* out) {
    *out << parser.name;
}

const Parser kParsers[] = {
    {"storage", s3_transitions},
    {"compute", ec2_transitions},
    {"database", sdb_transitions},
    {"update", update_transitions},
};

using Listed = std::set<std::pair<int, std::string>>;

Listed listedOf(const SaxTransitionTable& table) {
    Listed listed;
    for (size_t i = 0; i < table.count; ++i)
        listed.emplace(table.rows[i].state, table.rows[i].element);
    return listed;
}

// Names near an element's name that are not it.
std::vector<std::string> neighboursOf(const std::string& name) {
    std::vector<std::string> names = {"",         name + "x", name + name,
                                      " " + name, name + " ", "s3:" + name};
    if (name.size() > 1) {
        names.push_back(name.substr(0, name.size() - 1));
        names.push_back(name.substr(1));
    }
    // Alike in length, first, middle and last letters, unlike inside.
    for (size_t i = 2; i + 2 < name.size(); ++i) {
        if (i == name.size() / 2)
            continue;
        std::string inside = name;
        inside[i] = static_cast<char>(inside[i] == 'z' ? 'y' : inside[i] + 1);
        names.push_back(inside);
    }
    std::string last = name;
    last.back() = static_cast<char>(last.back() == 'z' ? 'y' : last.back() + 1);
    names.push_back(last);
    std::string otherCase = name;
    otherCase[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(name[0]))
                                         ? std::tolower(static_cast<unsigned char>(name[0]))
                                         : std::toupper(static_cast<unsigned char>(name[0])));
    names.push_back(otherCase);
    return names;
}

class SaxTransitionsTest : public ::testing::TestWithParam<Parser> {};

TEST_P(SaxTransitionsTest, EveryRowIsFound) {
    const SaxTransitionTable table = GetParam().table();
    ASSERT_GT(table.count, 0u);
    for (size_t i = 0; i < table.count; ++i) {
        const SaxTransition& row = table.rows[i];
        EXPECT_EQ(table.next(row.state, row.element), row.next)
            << "state " << row.state << ", " << row.element;
    }
}

TEST_P(SaxTransitionsTest, NamesNotListedAreUnread) {
    const SaxTransitionTable table = GetParam().table();
    const Listed listed = listedOf(table);
    std::set<int> states = {KORVAN_SAX_STATE_UNREAD};
    for (size_t i = 0; i < table.count; ++i) {
        states.insert(table.rows[i].state);
        states.insert(table.rows[i].next);
    }
    for (size_t i = 0; i < table.count; ++i) {
        const SaxTransition& row = table.rows[i];
        for (const std::string& name : neighboursOf(row.element)) {
            if (listed.count({row.state, name}) == 0) {
                EXPECT_EQ(table.next(row.state, name.c_str()), KORVAN_SAX_STATE_UNREAD)
                    << "state " << row.state << ", \"" << name << "\"";
            }
        }
        // The same name in every state that does not list it.
        for (int state : states) {
            if (listed.count({state, row.element}) == 0) {
                EXPECT_EQ(table.next(state, row.element), KORVAN_SAX_STATE_UNREAD)
                    << "state " << state << ", " << row.element;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryParser, SaxTransitionsTest, ::testing::ValuesIn(kParsers),
                         [](const ::testing::TestParamInfo<Parser>& info) {
                             return std::string(info.param.name);
                         });

// Names of one length with the same first letters, one name in several
// states, names that are prefixes of each other, and names alike in
// length, first, middle and last letters.
constexpr SaxTransition kCrowded[] = {
    {0, "item", 1},    {0, "itemA", 2},  {0, "itemB", 3},    {1, "item", 4}, {1, "itemSet", 5},
    {2, "itemSet", 6}, {2, "ab", 7},     {2, "ba", 8},       {3, "a", 9},    {3, "aa", 10},
    {3, "aaa", 11},    {4, "itemB", 12}, {5, "abcdefg", 13},
};
constexpr SaxTransitionIndex kCrowdedIndex(kCrowded);
static_assert(kCrowdedIndex.complete(), "distinct rows each get a slot");

constexpr SaxTransition kTwice[] = {{0, "item", 1}, {1, "item", 2}, {0, "item", 3}};
static_assert(!SaxTransitionIndex(kTwice).complete(), "a row listed twice does not build");
// Rows alike in state, length, first, middle and last letters cannot be
// told apart by the index: such a table does not build either.
constexpr SaxTransition kAlike[] = {{0, "abcdefg", 1}, {0, "abXdYfg", 2}};
static_assert(!SaxTransitionIndex(kAlike).complete(), "rows the index cannot tell apart");

TEST(SaxTransitionIndexTest, CrowdedNamesAreTold) {
    struct Case {
        int state;
        const char* element;
        int next;
    };
    const Case cases[] = {
        {0, "item", 1},     {0, "itemA", 2},    {0, "itemB", 3},   {1, "item", 4},
        {1, "itemSet", 5},  {2, "itemSet", 6},  {2, "ab", 7},      {2, "ba", 8},
        {3, "a", 9},        {3, "aa", 10},      {3, "aaa", 11},    {4, "itemB", 12},
        {0, "itemC", -1},   {0, "ite", -1},     {0, "itemAB", -1}, {1, "itemA", -1},
        {2, "item", -1},    {2, "aa", -1},      {3, "aaaa", -1},   {3, "", -1},
        {4, "itemA", -1},   {5, "item", -1},    {-1, "item", -1},  {0, "ITEM", -1},
        {5, "abcdefg", 13}, {5, "abXdYfg", -1}, {5, "abcdef", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kCrowdedIndex.next(c.state, c.element), c.next)
            << "state " << c.state << ", \"" << c.element << "\"";
}

} // namespace
