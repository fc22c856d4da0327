#include "chroma/answer_readers.hpp"

namespace penmar::chroma {

AnswerReaders::AnswerReaders(asio::execution_context& context)
    : asio::execution_context::service(context), pool_(std::make_unique<asio::thread_pool>(0)) {
    try {
        threads_.reserve(answer_reader_threads);
        for (std::size_t i = 0; i < answer_reader_threads; ++i)
            threads_.emplace_back([pool = pool_.get()] { pool->attach(); });
    } catch (...) {
        shutdown();
        throw;
    }
}

AnswerReaders::~AnswerReaders() { shutdown(); }

void AnswerReaders::shutdown() {
    if (!pool_) return;
    pool_->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    pool_.reset();
}

}  // namespace penmar::chroma
