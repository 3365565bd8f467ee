// A replace question the worker hands to the UI thread as a posted call, waiting on a future for the answer.
#pragma once

#include "folderscan/operations/CopyFilesModel.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>

// A replace question the worker hands to the UI thread: the question goes as a posted call (the window
// supplies how to post and how to ask) and the worker waits on a future for the answer. Cancel answers
// a pending question with Cancel and every later one at once, so a worker never waits on a window that
// is closing. A posted call that comes after its question was answered does nothing.

namespace ondrix::konfa {

class PostedReplacePrompter : public IReplacePrompter {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Ask = std::function<ReplaceAnswer(ReplaceQuestion, const CopyFilesStatus&)>;

    PostedReplacePrompter(Post post, Ask ask);

    // Worker thread: posts the question and waits for its answer.
    ReplaceAnswer AskReplace(ReplaceQuestion question, const CopyFilesStatus& status) override;
    // Any thread: ends the pending question, and all later ones, with Cancel.
    void Cancel();

private:
    struct State {
        std::mutex mutex;
        bool cancelled = false;
        std::shared_ptr<std::promise<ReplaceAnswer>> pending;
        Ask ask;
        // Gives the answer when the question is still the pending one.
        void Answer(const std::shared_ptr<std::promise<ReplaceAnswer>>& promise, ReplaceAnswer answer);
    };
    Post m_post;
    std::shared_ptr<State> m_state;
};

} // namespace ondrix::konfa
