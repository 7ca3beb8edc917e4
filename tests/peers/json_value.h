// A small JSON reader for what the test peers report (READY lines, logs), and
// string quoting for the scripts the fixtures send them.
#ifndef KORVAN_TESTS_PEERS_JSON_VALUE_H
#define KORVAN_TESTS_PEERS_JSON_VALUE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

class JsonValue {
  public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    // Parses a complete JSON text; throws std::runtime_error on malformed input.
    static JsonValue parse(const std::string& text);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }

    // Typed reads; a value of another type throws std::runtime_error, except
    // that asString() of null is "" so that optional text fields read easily.
    bool asBool() const;
    double asNumber() const;
    long long asInt() const;
    const std::string& asString() const;
    const std::vector<JsonValue>& asArray() const;

    // Member of an object; a shared null value when absent.
    const JsonValue& operator[](const std::string& key) const;
    bool has(const std::string& key) const;
    const std::vector<std::pair<std::string, JsonValue>>& members() const;

  private:
    friend class JsonParser;
    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> array_;
    std::vector<std::pair<std::string, JsonValue>> object_;
};

// The JSON string literal (with quotes) for UTF-8 text.
std::string jsonQuote(const std::string& text);

} // namespace korvan::test

#endif
