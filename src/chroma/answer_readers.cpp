#include "chroma/answer_readers.hpp"

#include <malloc.h>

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

void give_back_free_memory() { malloc_trim(0); }

}  // namespace penmar::chroma
