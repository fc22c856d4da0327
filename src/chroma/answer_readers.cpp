/*
 * Ties the reader threads to the context's life: shutdown drops the pool, and the destructor's
 * repeated call finds nothing left.
 */
#include "chroma/answer_readers.hpp"

namespace penmar::chroma {

AnswerReaders::AnswerReaders(asio::execution_context& context)
    : asio::execution_context::service(context), threads_(std::make_unique<WorkerPool>(answer_reader_threads)) {}

AnswerReaders::~AnswerReaders() { shutdown(); }

void AnswerReaders::shutdown() { threads_.reset(); }

}  // namespace penmar::chroma
