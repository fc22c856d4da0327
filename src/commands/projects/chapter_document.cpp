#include "commands/projects/chapter_document.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace penmar {
namespace {

bool visit(const ordered_json& value, std::string& out, int depth) {
    if (value.is_array()) {
        if (depth > max_chapter_document_depth) return false;
        for (const auto& element : value)
            if (!visit(element, out, depth + 1)) return false;
        return true;
    }
    if (!value.is_object()) return true;
    if (depth > max_chapter_document_depth) return false;

    const auto type = value.find("type");
    const std::string* type_text = type != value.end() && type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
    if (type_text && (*type_text == "text" || *type_text == "entity")) {
        const auto text = value.find("text");
        if (text != value.end() && text->is_string()) out += text->get_ref<const std::string&>();
        return true;
    }
    // Anything else, a ghost included, speaks only through its children: a ghost has none, so its
    // suggestion never becomes text.
    if (const auto children = value.find("children"); children != value.end())
        if (!visit(*children, out, depth + 1)) return false;
    if (type_text && (*type_text == "paragraph" || *type_text == "heading" || *type_text == "quote"))
        if (out.empty() || out.back() != '\n') out += '\n';
    return true;
}

}  // namespace

bool extract_plain_text(const ordered_json& value, std::string& out) { return visit(value, out, 1); }

const ordered_json& chapter_document_start(const ordered_json& document) {
    if (document.is_object())
        if (const auto root = document.find("root"); root != document.end()) return *root;
    return document;
}

std::string trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

namespace {

// The text one value contributes, worked out before the text around it is known. The line feed a
// block ends with depends on whether the text before it ends with one; when the block's own text
// is still empty that is not known yet, so the line feed is kept as a condition and settled when
// the piece is joined to what comes before it.
struct TextPiece {
    bool line_feed_if_needed = false;  // a line feed unless the text before already ends with one
    std::string text;

    void end_block() {
        if (text.empty()) line_feed_if_needed = true;
        else if (text.back() != '\n') text += '\n';
    }
    void append(TextPiece&& next) {
        if (next.line_feed_if_needed) end_block();
        if (text.empty()) text = std::move(next.text);
        else text += next.text;
    }
    std::string resolved() && {
        // At the start of the chapter nothing comes before, so a pending line feed is written.
        if (line_feed_if_needed) text.insert(text.begin(), '\n');
        return std::move(text);
    }
};

// Takes the plain text out of a chapter document while reading it, without building the document
// in memory: with every chapter of a book to read, building the whole tree costs several times
// more than the reading. It keeps, for each object being read, only what the plain text can use
// (its "type", "text", "children" and, at the top, "root"), and gives exactly what
// `extract_plain_text` gives on the parsed document, including which of a key given twice counts
// (the last, as the strict reader keeps it).
class PlainTextCollector final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return deliver_scalar(); }
    bool boolean(bool) override { return deliver_scalar(); }
    bool number_integer(number_integer_t) override { return deliver_scalar(); }
    bool number_unsigned(number_unsigned_t) override { return deliver_scalar(); }
    bool number_float(number_float_t, const string_t&) override { return deliver_scalar(); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& value) override {
        if (!frames_.empty() && frames_.back().is_object) {
            Frame& parent = frames_.back();
            if (parent.key == Key::type) {
                parent.type = type_of(value);
                return true;
            }
            if (parent.key == Key::text) {
                parent.text = std::move(value);
                return true;
            }
        }
        return deliver(TextPiece{});
    }

    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        if (name == "type") frame.key = Key::type;
        else if (name == "text") frame.key = Key::text;
        else if (name == "children") frame.key = Key::children;
        else if (name == "root" && frames_.size() == 1) frame.key = Key::root;
        else frame.key = Key::other;
        // A key given again replaces its earlier value, as in the parsed document.
        if (frame.key == Key::type) frame.type = Type::none;
        else if (frame.key == Key::text) frame.text.reset();
        else if (frame.key == Key::children) frame.children.reset();
        else if (frame.key == Key::root) frame.root.reset();
        return true;
    }

    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::optional<std::string> result() && {
        if (!done_) return std::nullopt;
        return std::move(result_).resolved();
    }

private:
    enum class Key { none, type, text, children, root, other };
    enum class Type { none, text, block, other };  // text: "text" or "entity"; block: paragraph, heading, quote

    struct Frame {
        bool is_object = false;
        Key key = Key::none;
        Type type = Type::none;
        std::optional<std::string> text;
        std::optional<TextPiece> children;
        std::optional<TextPiece> root;
        TextPiece elements;  // an array's elements, joined
    };

    static Type type_of(const std::string& value) {
        if (value == "text" || value == "entity") return Type::text;
        if (value == "paragraph" || value == "heading" || value == "quote") return Type::block;
        return Type::other;
    }

    bool enter(bool is_object) {
        if (frames_.size() >= static_cast<std::size_t>(max_chapter_document_depth)) return false;
        if (!frames_.empty() && frames_.back().is_object && frames_.back().key == Key::type)
            frames_.back().type = Type::other;  // a "type" that is no string is no type
        if (!frames_.empty() && frames_.back().is_object && frames_.back().key == Key::text)
            frames_.back().text.reset();
        frames_.emplace_back().is_object = is_object;
        return true;
    }

    bool leave() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        TextPiece piece;
        if (!frame.is_object) {
            piece = std::move(frame.elements);
        } else if (frames_.empty() && frame.root) {
            // The document's "root" is where the chapter starts.
            piece = std::move(*frame.root);
        } else if (frame.type == Type::text) {
            if (frame.text) piece.text = std::move(*frame.text);
        } else {
            if (frame.children) piece = std::move(*frame.children);
            if (frame.type == Type::block) piece.end_block();
        }
        return deliver(std::move(piece));
    }

    bool deliver_scalar() {
        if (!frames_.empty() && frames_.back().is_object) {
            Frame& parent = frames_.back();
            if (parent.key == Key::type) parent.type = Type::other;
            else if (parent.key == Key::text) parent.text.reset();
        }
        return deliver(TextPiece{});
    }

    // Hands the text of a finished value to the container it sits in.
    bool deliver(TextPiece piece) {
        if (frames_.empty()) {
            result_ = std::move(piece);
            done_ = true;
            return true;
        }
        Frame& parent = frames_.back();
        if (!parent.is_object) parent.elements.append(std::move(piece));
        else if (parent.key == Key::children) parent.children = std::move(piece);
        else if (parent.key == Key::root) parent.root = std::move(piece);
        return true;
    }

    std::vector<Frame> frames_;
    TextPiece result_;
    bool done_ = false;
};

}  // namespace

std::optional<std::string> chapter_plain_text(std::string_view document_text) {
    // The strict reader refuses a byte-order mark, which this reader would skip.
    if (document_text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    PlainTextCollector collector;
    if (!nlohmann::json::sax_parse(document_text, &collector)) return std::nullopt;
    auto text = std::move(collector).result();
    if (!text) return std::nullopt;
    return trim_white_space(*text);
}

}  // namespace penmar
