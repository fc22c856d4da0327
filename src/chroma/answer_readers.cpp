#include "chroma/answer_readers.hpp"

namespace penmar::chroma {

AnswerReaders::AnswerReaders(asio::execution_context& context)
    : asio::execution_context::service(context), threads_(std::make_unique<asio::thread_pool>(answer_reader_threads)) {}

AnswerReaders::~AnswerReaders() { shutdown(); }

void AnswerReaders::shutdown() {
    if (!threads_) return;
    threads_->stop();
    threads_->join();
    threads_.reset();
}

}  // namespace penmar::chroma
