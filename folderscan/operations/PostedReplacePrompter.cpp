// A replace question the worker hands to the UI thread as a posted call, waiting on a future for the answer.
#include "folderscan/operations/PostedReplacePrompter.h"

namespace ondrix::konfa {

// Each posted call copies the shared_ptr to the state, so a call that runs late still finds its
// mutex and ask function after the prompter is gone. A question is known by its promise: whoever
// finds it in pending under the mutex sets the value and clears pending, so no promise is set
// twice.
PostedReplacePrompter::PostedReplacePrompter(Post post, Ask ask)
    : m_post(std::move(post)), m_state(std::make_shared<State>()) {
    m_state->ask = std::move(ask);
}

void PostedReplacePrompter::State::Answer(const std::shared_ptr<std::promise<ReplaceAnswer>>& promise,
                                          ReplaceAnswer answer) {
    std::lock_guard<std::mutex> guard(mutex);
    if (pending == promise) {
        promise->set_value(answer);
        pending.reset();
    }
}

ReplaceAnswer PostedReplacePrompter::AskReplace(ReplaceQuestion question, const CopyFilesStatus& status) {
    auto promise = std::make_shared<std::promise<ReplaceAnswer>>();
    std::future<ReplaceAnswer> answer = promise->get_future();
    {
        // One lock covers the check and the store, so a Cancel either shows here or finds the
        // promise in pending.
        std::lock_guard<std::mutex> guard(m_state->mutex);
        if (m_state->cancelled) {
            return ReplaceAnswer::kCancel;
        }
        m_state->pending = promise;
    }
    std::shared_ptr<State> state = m_state;
    m_post([state, promise, question, status] {
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            if (state->pending != promise) {
                return;
            }
        }
        // The lock is released while asking, so Cancel can end the wait meanwhile; Answer then
        // drops the late reply.
        state->Answer(promise, state->ask(question, status));
    });
    return answer.get();
}

void PostedReplacePrompter::Cancel() {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    m_state->cancelled = true;
    if (m_state->pending) {
        m_state->pending->set_value(ReplaceAnswer::kCancel);
        m_state->pending.reset();
    }
}

} // namespace ondrix::konfa
