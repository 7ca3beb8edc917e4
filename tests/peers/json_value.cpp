/*
 * Turns JSON text into a JsonValue tree by recursive descent, reads that tree back with type
 * checks, and quotes strings for output. JsonValue::parse runs a short-lived parser whose single
 * offset moves forward through the text; each level of nesting is one more call of parseValue(),
 * which writes straight into the private fields of the value it builds. Malformed text and typed
 * reads of the wrong type both end in std::runtime_error, so one handler covers both.
 */
#include "peers/json_value.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korvan::test {

// Holds the text by reference, so the string must outlive the parser; JsonValue::parse keeps to
// this by using the parser within one expression. pos_ is the next unread byte and never passes
// text_.size().
class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    JsonValue document() {
        JsonValue value = parseValue();
        skipSpace();
        // Anything left after the first value is refused, so "1 2" fails at offset 2 instead of
        // reading as 1.
        if (pos_ != text_.size())
            fail("text after the value");
        return value;
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error("malformed JSON at offset " + std::to_string(pos_) + ": " + what);
    }

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool consume(char expected) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char expected) {
        if (!consume(expected))
            fail("unexpected character");
    }

    // Matches only at pos_ itself, without skipping space as consume() does; escapedCodePoint()
    // relies on that inside strings. compare() stops at the end of the text, so a cut-off "tru"
    // simply does not match.
    bool consumeWord(const char* word) {
        std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0)
            return false;
        pos_ += w.size();
        return true;
    }

    JsonValue parseValue() {
        skipSpace();
        if (pos_ >= text_.size())
            fail("missing value");
        JsonValue value;
        char c = text_[pos_];
        if (c == '{') {
            value.type_ = JsonValue::Type::Object;
            ++pos_;
            if (consume('}'))
                return value;
            do {
                skipSpace();
                std::string key = parseString();
                expect(':');
                // Duplicate keys are all kept, in text order; a lookup by key then finds the
                // first, while members() shows each.
                value.object_.emplace_back(std::move(key), parseValue());
            } while (consume(','));
            expect('}');
        } else if (c == '[') {
            value.type_ = JsonValue::Type::Array;
            ++pos_;
            if (consume(']'))
                return value;
            do {
                value.array_.push_back(parseValue());
            } while (consume(','));
            expect(']');
        } else if (c == '"') {
            value.type_ = JsonValue::Type::String;
            value.string_ = parseString();
        } else if (consumeWord("true")) {
            value.type_ = JsonValue::Type::Bool;
            value.bool_ = true;
        } else if (consumeWord("false")) {
            value.type_ = JsonValue::Type::Bool;
        } else if (consumeWord("null")) {
            value.type_ = JsonValue::Type::Null;
        } else {
            // Whatever no earlier branch claimed is tried as a number, so a stray character such
            // as the ']' in [1,] is reported by parseNumber() as "not a value".
            value.type_ = JsonValue::Type::Number;
            value.number_ = parseNumber();
        }
        return value;
    }

    double parseNumber() {
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        double number = std::strtod(start, &end);
        if (end == start)
            fail("not a value");
        pos_ += static_cast<size_t>(end - start);
        return number;
    }

    unsigned hex4() {
        if (pos_ + 4 > text_.size())
            fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return code;
    }

    // The lead byte carries the top bits and each following byte six more: 0xE9 becomes C3 A9, and
    // 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    unsigned escapedCodePoint() {
        unsigned code = hex4();
        if (code >= 0xD800 && code < 0xDC00 && consumeWord("\\u")) {
            unsigned low = hex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        return code;
    }

    std::string parseString() {
        if (pos_ >= text_.size() || text_[pos_] != '"')
            fail("expected a string");
        ++pos_;
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail("unterminated escape");
            char e = text_[pos_++];
            switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                appendUtf8(out, escapedCodePoint());
                break;
            default:
                out += e;
                break; // '"', '\\', '/'
            }
        }
        // The loop ends at the closing quote or at the end of the text, and this tells which. An
        // escaped quote cannot end it, since the escape branch has already consumed it.
        if (pos_ >= text_.size())
            fail("unterminated string");
        ++pos_;
        return out;
    }

    const std::string& text_;
    size_t pos_ = 0;
};

JsonValue JsonValue::parse(const std::string& text) {
    return JsonParser(text).document();
}

namespace {
[[noreturn]] void wrongType(const char* wanted) {
    throw std::runtime_error(std::string("JSON value is not ") + wanted);
}
} // namespace

bool JsonValue::asBool() const {
    if (type_ != Type::Bool)
        wrongType("a boolean");
    return bool_;
}

double JsonValue::asNumber() const {
    if (type_ != Type::Number)
        wrongType("a number");
    return number_;
}

long long JsonValue::asInt() const {
    // Drops the fraction toward zero, so 2.9 gives 2. The number has been through a double, so
    // integers beyond 2^53 may already be rounded.
    return static_cast<long long>(asNumber());
}

const std::string& JsonValue::asString() const {
    if (type_ != Type::String && type_ != Type::Null)
        wrongType("a string");
    return string_;
}

const std::vector<JsonValue>& JsonValue::asArray() const {
    if (type_ != Type::Array)
        wrongType("an array");
    return array_;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // Static, so that the returned reference stays valid after the call. A value that is not an
    // object has no members and ends here too, so chained lookups reach null rather than throw.
    static const JsonValue null;
    for (const auto& member : object_)
        if (member.first == key)
            return member.second;
    return null;
}

// Tells a member that is present but null from an absent one; operator[] gives null for both.
bool JsonValue::has(const std::string& key) const {
    for (const auto& member : object_)
        if (member.first == key)
            return true;
    return false;
}

const std::vector<std::pair<std::string, JsonValue>>& JsonValue::members() const {
    if (type_ != Type::Object)
        wrongType("an object");
    return object_;
}

std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    // Bytes are taken as unsigned: in a signed char, UTF-8 bytes from 0x80 up would be negative,
    // fall below 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace korvan::test
