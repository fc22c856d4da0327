#include "commands/export/chapter_blocks.hpp"

#include "commands/export/line_feeds.hpp"
#include "lib/strict_json.hpp"

#include <optional>
#include <string>

namespace penmar {
namespace {

enum class Key { other, type, text, format, tag, children, root };
enum class NodeType { none, text, entity, linebreak, tab, heading, quote, other };

NodeType node_type(const std::string& value) {
    if (value == "text") return NodeType::text;
    if (value == "entity") return NodeType::entity;
    if (value == "linebreak") return NodeType::linebreak;
    if (value == "tab") return NodeType::tab;
    if (value == "heading") return NodeType::heading;
    if (value == "quote") return NodeType::quote;
    return NodeType::other;
}

// A heading's level from its tag: the last character when it is a digit, else 1; no tag, a tag
// that is not a text, and the empty tag all read as "h1".
std::uint8_t heading_level(const std::optional<std::string>& tag) {
    if (!tag || tag->empty()) return 1;
    const char last = tag->back();
    return last >= '0' && last <= '9' ? static_cast<std::uint8_t>(last - '0') : 1;
}

// What a finished value hands to the value that holds it.
struct Piece {
    std::vector<TextRun> runs;                        // the text runs found in the value
    std::optional<std::vector<ExportBlock>> blocks;   // the root's blocks, or a block list's
};

// Builds the blocks while the document is read, without building the document in memory: for a
// whole book that costs several times more than the reading. Each open object keeps only what the
// blocks can use, and a key given twice counts with its last value, as in the parsed document.
class BlockCollector final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override {
        if (value >= 0) return number(static_cast<std::uint64_t>(value));
        return scalar();
    }
    bool number_unsigned(number_unsigned_t value) override { return number(value); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& value) override {
        if (Frame* object = open_object()) {
            switch (object->key) {
                case Key::type: object->type = node_type(value); return true;
                case Key::text: object->text = std::move(value); return true;
                case Key::tag: object->tag = std::move(value); return true;
                default: break;
            }
        }
        return scalar();
    }

    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        if (name == "type") frame.key = Key::type;
        else if (name == "text") frame.key = Key::text;
        else if (name == "format") frame.key = Key::format;
        else if (name == "tag") frame.key = Key::tag;
        else if (name == "children") frame.key = Key::children;
        else if (name == "root" && frames_.size() == 1) frame.key = Key::root;
        else frame.key = Key::other;
        // A key given again replaces its earlier value.
        switch (frame.key) {
            case Key::type: frame.type = NodeType::none; break;
            case Key::text: frame.text.reset(); break;
            case Key::format: frame.format.reset(); break;
            case Key::tag: frame.tag.reset(); break;
            case Key::children: frame.children.reset(); break;
            case Key::root: frame.root.reset(); break;
            case Key::other: break;
        }
        return true;
    }

    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::vector<ExportBlock> result() && {
        if (!done_ || !result_.blocks) return {};
        return std::move(*result_.blocks);
    }

private:
    struct Frame {
        bool is_object = false;
        bool block_list = false;  // the "children" array of the root: its elements are the blocks
        Key key = Key::other;
        NodeType type = NodeType::none;
        std::optional<std::string> text;
        std::optional<std::uint64_t> format;
        std::optional<std::string> tag;
        std::optional<Piece> children;
        std::optional<Piece> root;
        Piece elements;  // an array's
    };

    Frame* open_object() { return !frames_.empty() && frames_.back().is_object ? &frames_.back() : nullptr; }

    // A value that is not what its key asks for clears what that key said.
    void mismatched_value() {
        if (Frame* object = open_object()) {
            switch (object->key) {
                case Key::type: object->type = NodeType::other; break;
                case Key::text: object->text.reset(); break;
                case Key::format: object->format.reset(); break;
                case Key::tag: object->tag.reset(); break;
                default: break;
            }
        }
    }

    bool scalar() {
        mismatched_value();
        return deliver(Piece{});
    }

    bool number(std::uint64_t value) {
        if (Frame* object = open_object(); object && object->key == Key::format) {
            object->format = value;
            return true;
        }
        return scalar();
    }

    bool enter(bool is_object) {
        // The strict reader's depth limit: a document nested deeper does not parse.
        if (frames_.size() >= static_cast<std::size_t>(max_json_depth)) return false;
        mismatched_value();
        const bool block_list = !is_object && frames_.size() == 2 && frames_[0].key == Key::root &&
                                frames_[1].is_object && frames_[1].key == Key::children;
        Frame& frame = frames_.emplace_back();
        frame.is_object = is_object;
        frame.block_list = block_list;
        if (block_list) frame.elements.blocks.emplace();
        return true;
    }

    bool leave() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (!frames_.empty() && frames_.back().block_list) return deliver_block(frame);
        Piece piece;
        if (!frame.is_object) {
            piece = std::move(frame.elements);
        } else if (frames_.empty()) {
            // The document: its blocks are those of an object "root" with a "children" array.
            if (frame.root) piece.blocks = std::move(frame.root->blocks);
        } else if (frames_.size() == 1 && frames_[0].key == Key::root) {
            if (frame.children) piece.blocks = std::move(frame.children->blocks);
        } else if (frame.type == NodeType::text || frame.type == NodeType::entity) {
            // Nothing below a text or entity node is read.
            if (frame.text && !frame.text->empty()) {
                TextRun run{std::move(*frame.text), false, false};
                if (frame.type == NodeType::text && frame.format) {
                    run.bold = (*frame.format & 1U) != 0;
                    run.italic = (*frame.format & 2U) != 0;
                }
                piece.runs.push_back(std::move(run));
            }
        } else if (frame.type == NodeType::linebreak) {
            // A line the writer ended (Shift+Enter) is a line feed, as it is inside a text node.
            piece.runs.push_back({"\n", false, false});
        } else if (frame.type == NodeType::tab) {
            // The editor's tab node stores a tab as its text; whatever it holds, it stands for one.
            piece.runs.push_back({"\t", false, false});
        } else if (frame.children) {
            piece.runs = std::move(frame.children->runs);
        }
        return deliver(std::move(piece));
    }

    // An element of the root's "children" becomes a block of the runs below its own "children",
    // whatever its type, or several of the same kind where blank lines part its text; one without
    // a "children" key, or without text, gives none.
    bool deliver_block(Frame& element) {
        Frame& list = frames_.back();
        if (!element.is_object || !element.children) return true;
        for (auto& runs : split_paragraphs(std::move(element.children->runs))) {
            ExportBlock block;
            block.runs = std::move(runs);
            if (element.type == NodeType::heading) {
                block.kind = BlockKind::Heading;
                block.level = heading_level(element.tag);
            } else if (element.type == NodeType::quote) {
                block.kind = BlockKind::Quote;
            }
            list.elements.blocks->push_back(std::move(block));
        }
        return true;
    }

    bool deliver(Piece&& piece) {
        if (frames_.empty()) {
            result_ = std::move(piece);
            done_ = true;
            return true;
        }
        Frame& parent = frames_.back();
        if (!parent.is_object) {
            auto& runs = parent.elements.runs;
            if (runs.empty()) runs = std::move(piece.runs);
            else runs.insert(runs.end(), std::make_move_iterator(piece.runs.begin()), std::make_move_iterator(piece.runs.end()));
        } else if (parent.key == Key::children) {
            parent.children = std::move(piece);
        } else if (parent.key == Key::root) {
            parent.root = std::move(piece);
        }
        return true;
    }

    std::vector<Frame> frames_;
    Piece result_;
    bool done_ = false;
};

}  // namespace

std::vector<ExportBlock> build_export_blocks(std::string_view document_text) {
    // The strict reader refuses a byte-order mark, which nlohmann's reader would skip.
    if (document_text.empty() || document_text.starts_with("\xEF\xBB\xBF")) return {};
    BlockCollector collector;
    if (!nlohmann::json::sax_parse(document_text, &collector)) return {};
    return std::move(collector).result();
}

}  // namespace penmar
