// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A command's work on one device, written as a coroutine: it runs until it awaits
// an answer from the device and goes on when the answer, its time-out or a failure
// has come. Many jobs share one event loop, each on its own port, so a rack of
// devices needs no thread per port; a single device runs the same job.
//
// A job starts when start() is called (or when another job awaits it) and ends
// with what it threw, if anything, kept for rethrow().
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace ktrv2::line {

class [[nodiscard]] Job {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        std::exception_ptr error;
        std::coroutine_handle<> continuation; // the job awaiting this one
        std::function<void()> finished;       // or the owner, told at the end

        Job get_return_object() { return Job(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct Final {
                bool await_ready() const noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle self) const noexcept
                {
                    promise_type& p = self.promise();
                    if (p.continuation) return p.continuation;
                    if (p.finished) p.finished();
                    return std::noop_coroutine();
                }
                void await_resume() const noexcept {}
            };
            return Final{};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Job() = default;
    Job(Job&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Job& operator=(Job&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { reset(); }

    // Runs the job up to its first wait. `finished` is called when it has ended,
    // from inside its last step: it may note the end, not destroy the job.
    void start(std::function<void()> finished)
    {
        handle_.promise().finished = std::move(finished);
        handle_.resume();
    }
    bool done() const { return !handle_ || handle_.done(); }
    // Throws what ended the job, if anything did.
    void rethrow() const
    {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

    // Awaiting a job runs it, and the awaiting job goes on where it ends.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
    {
        handle_.promise().continuation = caller;
        return handle_;
    }
    void await_resume() const { rethrow(); }

private:
    explicit Job(Handle handle) : handle_(handle) {}
    void reset()
    {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

} // namespace ktrv2::line
