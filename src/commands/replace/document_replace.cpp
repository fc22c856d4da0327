#include "commands/replace/document_replace.hpp"

#include "lib/strict_json.hpp"

#include <utility>
#include <vector>

namespace penmar {
namespace {

// Counts matches while the document is read, without building it: a preview of a whole book
// then costs little more than reading it. Every member of an object counts, whatever its key,
// except below a text or entity node, where only its own "text" does; a key given twice counts
// with its last value, as in the parsed document.
class MatchCounter final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit MatchCounter(const TextMatcher& matcher) : matcher_(matcher) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& value) override {
        if (Frame* object = open_object()) {
            if (object->key == Key::type) {
                object->text_node = value == "text" || value == "entity";
                return true;
            }
            if (object->key == Key::text) {
                object->text = std::move(value);
                return true;
            }
        }
        return deliver(0);
    }

    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        frame.key = name == "type" ? Key::type : name == "text" ? Key::text : Key::other;
        if (frame.key == Key::type) frame.text_node = false;
        if (frame.key == Key::text) frame.text.reset();
        // Forget what an earlier member of the same name counted; the new value replaces it.
        for (auto it = frame.counted.begin(); it != frame.counted.end(); ++it) {
            if (it->first == name) {
                frame.sum -= it->second;
                frame.counted.erase(it);
                break;
            }
        }
        frame.key_name = name;
        return true;
    }

    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::optional<std::uint64_t> result() const { return done_ ? std::optional(result_) : std::nullopt; }

private:
    enum class Key { other, type, text };

    struct Frame {
        bool is_object = false;
        Key key = Key::other;
        std::string key_name;
        bool text_node = false;
        std::optional<std::string> text;
        std::uint64_t sum = 0;
        std::vector<std::pair<std::string, std::uint64_t>> counted;  // members that found something
    };

    Frame* open_object() { return !frames_.empty() && frames_.back().is_object ? &frames_.back() : nullptr; }

    void mismatched_value() {
        if (Frame* object = open_object()) {
            if (object->key == Key::type) object->text_node = false;
            else if (object->key == Key::text) object->text.reset();
        }
    }

    bool scalar() {
        mismatched_value();
        return deliver(0);
    }

    bool enter(bool is_object) {
        // The strict reader's depth limit: a document nested deeper does not parse.
        if (frames_.size() >= static_cast<std::size_t>(max_json_depth)) return false;
        mismatched_value();
        frames_.emplace_back().is_object = is_object;
        return true;
    }

    bool leave() {
        Frame& frame = frames_.back();
        std::uint64_t count = frame.sum;
        if (frame.is_object && frame.text_node) count = frame.text ? matcher_.count_in(*frame.text) : 0;
        frames_.pop_back();
        return deliver(count);
    }

    bool deliver(std::uint64_t count) {
        if (frames_.empty()) {
            result_ = count;
            done_ = true;
            return true;
        }
        Frame& parent = frames_.back();
        if (count == 0) return true;
        parent.sum += count;
        if (parent.is_object) parent.counted.emplace_back(parent.key_name, count);
        return true;
    }

    const TextMatcher& matcher_;
    std::vector<Frame> frames_;
    std::uint64_t result_ = 0;
    bool done_ = false;
};

bool readable(std::string_view document_text) {
    // The strict reader refuses a byte-order mark, which nlohmann's reader would skip, and a NUL
    // byte anywhere, where nlohmann's reader would take the text to end.
    return !document_text.empty() && !document_text.starts_with("\xEF\xBB\xBF") &&
           document_text.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::uint64_t> count_matches(std::string_view document_text, const TextMatcher& matcher) {
    if (!readable(document_text)) return std::nullopt;
    MatchCounter counter(matcher);
    if (!nlohmann::json::sax_parse(document_text, &counter)) return std::nullopt;
    return counter.result();
}

// Only documents that `count_matches` read get here, so the depth of the recursion is bounded by
// the strict reader's limit.
std::uint64_t replace_in_node(nlohmann::json& value, const TextMatcher& matcher, std::string_view replacement) {
    if (value.is_array()) {
        std::uint64_t count = 0;
        for (auto& element : value) count += replace_in_node(element, matcher, replacement);
        return count;
    }
    if (!value.is_object()) return 0;
    const auto type = value.find("type");
    if (type != value.end() && type->is_string()) {
        const auto& name = type->get_ref<const std::string&>();
        if (name == "text" || name == "entity") {
            const auto text = value.find("text");
            if (text == value.end() || !text->is_string()) return 0;
            auto replaced = replace_text(text->get_ref<const std::string&>(), matcher, replacement);
            if (replaced.count > 0) *text = std::move(replaced.text);
            return replaced.count;
        }
    }
    std::uint64_t count = 0;
    for (auto& member : value.items()) count += replace_in_node(member.value(), matcher, replacement);
    return count;
}

std::optional<RewrittenDocument> replace_in_document(std::string_view document_text, const TextMatcher& matcher,
                                                      std::string_view replacement) {
    // Checked by the strict rules first (depth, byte-order mark).
    if (!count_matches(document_text, matcher)) return std::nullopt;
    return rewrite_document(document_text, matcher, replacement);
}

}  // namespace penmar
