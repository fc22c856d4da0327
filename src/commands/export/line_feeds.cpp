/*
 * Cuts text at line feeds and tabs, and sorts a block's runs into paragraphs. split_paragraphs
 * flattens the runs into pieces that remember their run, then walks that list, so line feeds in
 * neighbouring runs count as one row. The pieces are views into the runs, which must stay
 * unchanged until the walk is over.
 */
#include "commands/export/line_feeds.hpp"

#include <algorithm>
#include <string>

namespace penmar {
namespace {

// A stretch of one run's text between line feeds, or (empty) one line feed of that run.
struct Piece {
    std::size_t run;
    std::string_view text;
};

// Equals no real index, so the next text always opens a new run.
constexpr std::size_t no_run = static_cast<std::size_t>(-1);

// The rest after the last mark is added even when empty: "a\n" gives "a" and "". The views are
// valid only as long as the text behind them.
std::vector<std::string_view> pieces_between(std::string_view text, char mark) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (auto found = text.find(mark); found != std::string_view::npos; found = text.find(mark, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::vector<std::string_view> lines_of(std::string_view text) { return pieces_between(text, '\n'); }

std::vector<std::string_view> pieces_between_tabs(std::string_view line) { return pieces_between(line, '\t'); }

std::vector<std::vector<TextRun>> split_paragraphs(std::vector<TextRun> runs) {
    std::vector<std::vector<TextRun>> paragraphs;
    const bool has_feed = std::any_of(runs.begin(), runs.end(), [](const TextRun& run) {
        return run.text.find('\n') != std::string::npos;
    });
    if (!has_feed) {
        if (!runs.empty()) paragraphs.push_back(std::move(runs));
        return paragraphs;
    }

    std::vector<Piece> pieces;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        bool first = true;
        for (const auto line : lines_of(runs[index].text)) {
            // Each line after the first follows a line feed. Empty lines are not stored, so an
            // empty piece can only mean a feed: "a\n\nb" gives a, feed, feed, b.
            if (!first) pieces.push_back({index, {}});
            if (!line.empty()) pieces.push_back({index, line});
            first = false;
        }
    }

    // Text of one run that is not cut by a paragraph's end goes on in one run, as it came.
    std::vector<TextRun> current;
    std::size_t current_run = no_run;
    auto append = [&](std::size_t index, std::string_view text) {
        if (index == current_run) {
            current.back().text += text;
            return;
        }
        current.push_back({std::string(text), runs[index].bold, runs[index].italic});
        current_run = index;
    };
    for (std::size_t i = 0; i < pieces.size();) {
        if (!pieces[i].text.empty()) {
            append(pieces[i].run, pieces[i].text);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < pieces.size() && pieces[end].text.empty()) ++end;
        // False for feeds at the start, where current is empty, and at the end, where no piece
        // follows; both rows are skipped.
        const bool between_text = !current.empty() && end < pieces.size();
        if (between_text && end - i >= 2) {
            paragraphs.push_back(std::move(current));
            // A moved-from vector has unspecified contents. The index is reset too, or later text
            // of the same run would be appended to the back of an empty vector.
            current.clear();
            current_run = no_run;
        } else if (between_text) {
            // The feed goes to the run it came from: "a" and "\nb" stay two runs, and b then joins
            // the second.
            append(pieces[i].run, "\n");
        }
        i = end;
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));
    return paragraphs;
}

}  // namespace penmar
