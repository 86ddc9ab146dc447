#include "client/json_fields.h"

#include "common/json_text.h"

namespace pravel {

namespace {

// Keeps the string members of the outermost object as the parser meets them, so that what came
// before a fault is there when the parser stops at it.
class StringFields : public nlohmann::json_sax<Json> {
  public:
    explicit StringFields(std::map<std::string, std::string>& fields) : m_fields(fields) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (m_depth == 1) m_fields[m_key] = value;
        return true;
    }
    bool key(string_t& name) override {
        if (m_depth == 1) m_key = name;
        return true;
    }
    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter(bool object) {
        // Anything but an object as the whole answer is no answer of the server's.
        if (m_depth == 0 && !object) return false;
        ++m_depth;
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    std::map<std::string, std::string>& m_fields;
    std::string m_key;
    int m_depth = 0;
};

}  // namespace

std::map<std::string, std::string> json_string_fields(const std::string& body) {
    std::map<std::string, std::string> fields;
    StringFields reader(fields);
    (void)Json::sax_parse(body, &reader, nlohmann::detail::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false);
    return fields;
}

}  // namespace pravel
